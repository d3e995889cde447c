#pragma once

#include <QString>
#include <QStringView>

// The three fields of one song line, before the replacement rules.
struct SongFields {
    QString artist;
    QString title;
    QString durationText;
};

// The same fields as views into the line (or, for "00:00", into static text).
struct SongFieldViews {
    QStringView artist;
    QStringView title;
    QStringView durationText;
    bool barless = false; // the line has no bar: durationText is "00:00"
};

// Cuts a song line «|03:25| Artist, Title» into its fields. A line without a
// bar has the duration "00:00" and is artist, comma, one dropped character,
// title. For a line with a bar, the duration is the text between its first two
// bars (empty without a second bar), and the rest starts after the first "| "
// from the first bar on, or is the whole line when there is none. Never fails;
// the duration is checked later.
SongFields CutSongLine(const QString &line);

// CutSongLine without copies: the views point into line, or for a line without
// bars, the duration into static text.
SongFieldViews CutSongLineViews(QStringView line);
