#pragma once

#include "PlaylistEntry.h"
#include "SizeLimits.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Format value for the JSON feed (beside Text 0 and HTML 1).
inline constexpr int FormatJson = 2;

// The song's length in whole seconds (a fraction dropped), or nothing when
// the duration text does not read.
std::optional<qint64> DurationSeconds(QStringView durationText);

// A JSON string literal for `text`, quotes included: '"' and '\\' escaped,
// every control character and U+2028/U+2029 as \uXXXX, and a lone surrogate
// (what a broken log leaves behind) as U+FFFD, so the result is valid JSON and
// encodes to valid UTF-8 whatever the text holds.
QString JsonString(QStringView text);

// Builds the JSON feed of one pass, fed the same entries as the playlist
// renderer, in reader order:
//
//   {
//     "made": "2026-12-17T14:03:27+01:00",
//     "current": {"artist": "A", "title": "B", "duration": "03:25", "seconds": 205},
//     "played": [ ...songs, the most recent first... ],
//     "upcoming": [ ...songs, the next first... ]
//   }
//
// "current" is the first entry of the pass (the song the label and the title
// update show), or null when there is none; the other entries go to "played"
// or "upcoming" by their role. "seconds" is null when the duration does not
// read. Finish hands the document over as an output list, one line an entry,
// so the message area, the preview and the upload treat it as any other list;
// its text form is written as UTF-8 (see JsonCodePage in RefreshCycle).
// The only failure is the output limit (OutputTooLongMessage, OravineError).
class JsonFeed {
public:
    explicit JsonFeed(const SizeLimits &limits = SizeLimits());

    // Starts an empty feed made at `made` (written with its offset from UTC).
    void Begin(const QDateTime &made);
    void AddEntry(const PlaylistEntry &entry);
    QStringList Finish();

private:
    void Count(qsizetype chars);

    SizeLimits m_limits;
    qsizetype m_chars = 0;
    QDateTime m_made;
    std::optional<QString> m_current;
    QStringList m_played;
    QStringList m_upcoming;
};
