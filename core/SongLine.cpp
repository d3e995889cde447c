#include "SongLine.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Where unit first stands in text at or after from, or -1: eight units at a
// time, for the bars and the comma a few characters into a line.
qsizetype FindUnit(QStringView text, qsizetype from, char16_t unit) {
    const char16_t *p = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
    for (; size - i >= 8; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, wanted)));
        if (found)
            return i + std::countr_zero(found) / 2;
    }
#endif
    for (; i < size; ++i) {
        if (p[i] == unit)
            return i;
    }
    return -1;
}

} // namespace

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
    const qsizetype firstBar = line.startsWith(u'|') ? 0 : FindUnit(line, 0, u'|');
    if (firstBar < 0) {
        fields.durationText = u"00:00";
        fields.barless = true;
    } else {
        // A line whose bar comes later (leading blanks, say) is read the same
        // way: its duration is what stands between its first two bars.
        const qsizetype secondBar = FindUnit(line, firstBar + 1, u'|');
        if (secondBar > 0)
            fields.durationText = line.sliced(firstBar + 1, secondBar - firstBar - 1);
        // The first bar followed by a space: normally the second one.
        qsizetype bar = firstBar;
        while (bar >= 0 && !(bar + 1 < line.size() && line[bar + 1] == u' '))
            bar = bar == firstBar ? secondBar : FindUnit(line, bar + 1, u'|');
        if (bar >= 0)
            rest = rest.sliced(bar + 2);
    }

    const qsizetype comma = FindUnit(rest, 0, u',');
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
