#pragma once

#include "LogText.h"
#include "PlaylistEntry.h"
#include "ReplaceList.h"

#include <QString>
#include <QTime>
#include <QtGlobal>

// Durations are compared exactly, in units of 100 ns.
inline constexpr qint64 TicksPerSecond = 10'000'000;

// A duration picker's time of day (hours, minutes, whole seconds) as ticks.
// An invalid time counts as zero.
qint64 TicksFromTime(const QTime &time);

// One pass over one playout log. Load reads and decodes the whole file; Next
// produces the songs one at a time. Both throw OravineError with the text the
// user sees; entries produced before a failure stay valid, and after a failure
// Next returns false.
class PlayoutLogReader {
public:
    PlayoutLogReader(QString replaceList, qint64 minimumDurationTicks, bool onlyFirst);

    // Reads the whole file (a relative path against the current directory).
    // Throws "Cannot open file "<full path>". <system error text>" when it cannot
    // be opened or read, and the UTF-8 mapping error for a broken UTF-8 file.
    void Load(const QString &path);

    // Fills entry with the next song that passes the duration check and returns
    // true, or returns false when the pass is over. Throws "Invalid Timespan
    // format" or "Timespan element too long" for a bad duration text; the pass
    // ends there.
    bool Next(PlaylistEntry &entry);

private:
    ReplaceRules m_rules;
    qint64 m_minimumTicks;
    bool m_onlyFirst;
    LogText m_text;
    qsizetype m_pos = 0; // start of the current line in m_text
    bool m_playedSide = true;
    bool m_finished = true; // until a log is loaded
};
