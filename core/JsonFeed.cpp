/*
 * Builds a JSON playlist feed: the time it was made, the current song, and the played and upcoming
 * songs. Begin resets everything, and AddEntry turns each entry into a one-line object and counts
 * its size against the output limit. The first entry added becomes the current song whatever its
 * role; later entries are sorted by Role. Finish assembles the lines and clears the songs, so each
 * feed needs Begin, then AddEntry calls, then Finish.
 */
#include "JsonFeed.h"

#include "DurationText.h"
#include "OravineError.h"
#include "PlaylistRenderer.h"
#include "PlayoutLogReader.h"

std::optional<qint64> DurationSeconds(QStringView durationText) {
    try {
        // Integer division drops any fraction: "03:25.9" gives 205 seconds. Text the parser
        // rejects gives nullopt, which is written as null.
        return DurationTicks(durationText) / TicksPerSecond;
    } catch (const OravineError &) {
        return std::nullopt;
    }
}

QString JsonString(QStringView text) {
    static constexpr char16_t Hex[] = u"0123456789abcdef";
    QString out;
    // Room for the text and its two quotes; escapes grow the string past this.
    out.reserve(text.size() + 2);
    out.append(u'"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        // A valid pair is copied unchanged; a lone half becomes U+FFFD.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(c);
            out.append(text[++i]);
        } else if (c.isSurrogate()) {
            out.append(QChar(QChar::ReplacementCharacter));
        } else if (u == u'"' || u == u'\\') {
            out.append(u'\\');
            out.append(c);
        } else if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029) {
            // Short forms where JSON has them; the rest as \uXXXX, which a
            // browser's script reads as well as any parser.
            switch (u) {
            case u'\n':
                out.append(u"\\n");
                break;
            case u'\r':
                out.append(u"\\r");
                break;
            case u'\t':
                out.append(u"\\t");
                break;
            default:
                out.append(u"\\u");
                for (int shift = 12; shift >= 0; shift -= 4)
                    out.append(QChar(Hex[(u >> shift) & 0xf]));
            }
        } else {
            out.append(c);
        }
    }
    out.append(u'"');
    return out;
}

namespace {

QString SongObject(const PlaylistEntry &entry) {
    const std::optional<qint64> seconds = DurationSeconds(entry.DurationText);
    // The duration is kept as its text, and the seconds are a number or null beside it.
    return QStringLiteral("{\"artist\": ") + JsonString(entry.Artist) +
           QStringLiteral(", \"title\": ") + JsonString(entry.Title) +
           QStringLiteral(", \"duration\": ") + JsonString(entry.DurationText) +
           QStringLiteral(", \"seconds\": ") +
           (seconds ? QString::number(*seconds) : QStringLiteral("null")) + u'}';
}

void AppendArray(QStringList &lines, const QString &name, const QStringList &songs, bool last) {
    // Only the last array has no trailing comma. An empty array stays on one line as [].
    const QString end = last ? QString() : QStringLiteral(",");
    if (songs.isEmpty()) {
        lines.append(QStringLiteral("  \"") + name + QStringLiteral("\": []") + end);
        return;
    }
    lines.append(QStringLiteral("  \"") + name + QStringLiteral("\": ["));
    for (qsizetype i = 0; i < songs.size(); ++i)
        lines.append(QStringLiteral("    ") + songs[i] +
                     (i + 1 < songs.size() ? QStringLiteral(",") : QString()));
    lines.append(QStringLiteral("  ]") + end);
}

} // namespace

JsonFeed::JsonFeed(const SizeLimits &limits)
    : m_limits(limits) {}

// With a limit of 1000 and 990 already counted, a song of 12 characters throws because 12 > 10,
// and m_chars stays 990.
void JsonFeed::Count(qsizetype chars) {
    // The frame around the songs is far below any sensible limit; the songs
    // are what can grow. Subtracted from the limit, so the sum cannot overflow.
    if (chars > m_limits.outputChars - m_chars)
        throw OravineError(OutputTooLongMessage(m_limits.outputChars));
    m_chars += chars;
}

// The only place m_chars and m_made are set, so it must come before the first AddEntry of each
// feed.
void JsonFeed::Begin(const QDateTime &made) {
    m_made = made;
    m_chars = 0;
    m_current.reset();
    m_played.clear();
    m_upcoming.clear();
}

void JsonFeed::AddEntry(const PlaylistEntry &entry) {
    // Counted before it is stored, so a song that goes over the limit is dropped along with the
    // exception.
    QString song = SongObject(entry);
    // Each song line carries its indent, comma and CR LF.
    Count(song.size() + 8);
    // After Begin, the first entry becomes current even if its role is Upcoming.
    if (!m_current)
        m_current = std::move(song);
    else if (entry.Role == EntryRole::Upcoming)
        m_upcoming.append(std::move(song));
    else
        m_played.append(std::move(song));
}

QStringList JsonFeed::Finish() {
    QStringList lines;
    lines.reserve(m_played.size() + m_upcoming.size() + 8);
    lines.append(QStringLiteral("{"));
    // With its offset, so a page in another zone shows the station's time
    // correctly.
    lines.append(QStringLiteral("  \"made\": ") +
                 JsonString(m_made.toOffsetFromUtc(m_made.offsetFromUtc()).toString(Qt::ISODate)) +
                 u',');
    lines.append(QStringLiteral("  \"current\": ") +
                 (m_current ? *m_current : QStringLiteral("null")) + u',');
    AppendArray(lines, QStringLiteral("played"), m_played, false);
    AppendArray(lines, QStringLiteral("upcoming"), m_upcoming, true);
    lines.append(QStringLiteral("}"));
    // The count and the time are not reset here. A second Finish without Begin gives null current,
    // empty arrays and the same time.
    m_current.reset();
    m_played.clear();
    m_upcoming.clear();
    return lines;
}
