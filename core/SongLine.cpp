#include "SongLine.h"

SongFields CutSongLine(const QString &line) {
    const SongFieldViews views = CutSongLineViews(line);
    return SongFields{views.artist.toString(), views.title.toString(),
                      views.durationText.toString()};
}

SongFieldViews CutSongLineViews(QStringView line) {
    SongFieldViews fields;
    QStringView rest = line;
    // Most lines start with the bar, and their second bar follows a few
    // characters later.
    const qsizetype firstBar = line.startsWith(u'|') ? 0 : line.indexOf(u'|');
    if (firstBar < 0) {
        fields.durationText = u"00:00";
        fields.barless = true;
    } else {
        // A line whose bar comes later (leading blanks, say) is read the same
        // way: its duration is what stands between its first two bars.
        qsizetype secondBar = firstBar + 1;
        while (secondBar < line.size() && line[secondBar] != u'|')
            ++secondBar;
        if (secondBar == line.size())
            secondBar = -1;
        if (secondBar > 0)
            fields.durationText = line.sliced(firstBar + 1, secondBar - firstBar - 1);
        // The first bar followed by a space: normally the second one.
        qsizetype bar = firstBar;
        while (bar >= 0 && !(bar + 1 < line.size() && line[bar + 1] == u' '))
            bar = bar == firstBar ? secondBar : line.indexOf(u'|', bar + 1);
        if (bar >= 0)
            rest = rest.sliced(bar + 2);
    }

    const qsizetype comma = rest.indexOf(u',');
    if (comma < 0) {
        fields.artist = rest;
        return fields;
    }
    fields.artist = rest.first(comma);
    // The character after the comma, normally a space, is dropped whatever it
    // is; a surrogate pair is one character and goes as a whole.
    qsizetype titleStart = comma + 2;
    if (titleStart <= rest.size() && rest[comma + 1].isHighSurrogate() &&
        titleStart < rest.size() && rest[titleStart].isLowSurrogate())
        ++titleStart;
    if (titleStart < rest.size())
        fields.title = rest.sliced(titleStart);
    return fields;
}
