/*
 * Rebuilds reading a playout log and rendering a playlist from plain whole-string steps, so a test
 * can give both the same input and compare the results. ReadLog decodes the bytes with DecodeLog,
 * splits them with SplitLines, cuts each line with Cut and passes each field through ApplyRules.
 * Each kept song gets a role from the blank-line runs before it. Render fills one template per
 * entry with Fill under a running character count, and Text encodes the finished list. Neither
 * ReadLog nor Render throws: an OravineError ends the pass, and its message is returned beside the
 * partial result.
 */
#pragma once

// The reader and the renderer as they were before they became one pass: every
// step on whole strings, one after the other, the whole file in memory, the
// whole list built and then encoded. Slow and plain, kept as the oracle the
// one-pass code is compared with (one_pass_test.cpp).

#include "CodePage.h"
#include "DurationText.h"
#include "LogText.h"
#include "OravineError.h"
#include "PlaylistRenderer.h"
#include "PlayoutLogReader.h"
#include "SongLine.h"

#include <QFile>
#include <QStringList>

#include <array>
#include <cstring>
#include <optional>

namespace reference {

// The same-length simple upper case of text: a surrogate pair as one
// character, a character whose upper case would change the length kept.
inline QString Upper(QStringView text) {
    // Keeps the input's length so every index matches it; ApplyRules finds matches in this copy
    // and slices the original at the same positions.
    QString out;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            // A pair whose upper case lies in the BMP is kept as it is, as is a single unit whose
            // upper case would need a pair; 'é' still becomes 'É'.
            if (QChar::requiresSurrogates(upper)) {
                out += QChar(QChar::highSurrogate(upper));
                out += QChar(QChar::lowSurrogate(upper));
            } else {
                out += QChar(c);
                out += text[i + 1];
            }
            ++i;
            continue;
        }
        const char32_t upper = QChar::toUpper(char32_t(c));
        out += QChar(QChar::requiresSurrogates(upper) ? c : char16_t(upper));
    }
    return out;
}

struct Rule {
    QString upperFrom;
    QString to;
};

inline std::vector<Rule> ParseRules(const QString &ruleText) {
    std::vector<Rule> rules;
    const QString text = QString(ruleText).replace(u"\r\n"_qs, u"\n"_qs).replace(u'\r', u'\n');
    for (const QString &line : text.split(u'\n')) {
        const qsizetype bars = line.indexOf(u"||");
        // The split is at the first "||" and the search text must be non-empty, so "a||b||c" gives
        // a rule from "a" to "b||c".
        if (bars > 0)
            rules.push_back({Upper(line.first(bars)), line.sliced(bars + 2)});
    }
    return rules;
}

// Nothing when a rule makes the text longer than the bound.
inline std::optional<QString> ApplyRules(const std::vector<Rule> &rules, const QString &text,
                                         qsizetype maxChars) {
    // A rule may grow the text up to maxChars, or up to the text's own length when it is already
    // longer.
    const qsizetype bound = std::max(maxChars, text.size());
    QString result = text;
    for (const Rule &rule : rules) {
        if (result.isEmpty())
            break;
        // Rules apply in order, each to the previous result. Within one rule, matches do not
        // overlap, are found in the upper-cased copy and are never searched for inside inserted
        // text: AB→x on "aBab" finds 0 and 2 in "ABAB" and gives "xx".
        const QString upper = Upper(result);
        QString replaced;
        qsizetype copied = 0;
        qsizetype found = upper.indexOf(rule.upperFrom);
        if (found < 0)
            continue;
        while (found >= 0) {
            replaced += result.mid(copied, found - copied) + rule.to;
            if (replaced.size() > bound)
                return std::nullopt;
            copied = found + rule.upperFrom.size();
            found = upper.indexOf(rule.upperFrom, copied);
        }
        replaced += result.mid(copied);
        if (replaced.size() > bound)
            return std::nullopt;
        result = replaced;
    }
    return result;
}

// Cuts "|03:25| Jo, Song" into durationText "03:25" from between the first two bars, then splits
// what follows the first "| " at the first comma into artist "Jo" and title "Song".
inline SongFields Cut(const QString &line) {
    SongFields fields;
    QString rest = line;
    const qsizetype firstBar = line.indexOf(u'|');
    // With no bar the duration is "00:00" and the whole line is split at the comma.
    if (firstBar < 0) {
        fields.durationText = u"00:00"_qs;
    } else {
        const qsizetype secondBar = line.indexOf(u'|', firstBar + 1);
        if (secondBar > 0)
            fields.durationText = line.mid(firstBar + 1, secondBar - firstBar - 1);
        const qsizetype barSpace = line.indexOf(u"| "_qs, firstBar);
        if (barSpace >= 0)
            rest = line.mid(barSpace + 2);
    }
    const qsizetype comma = rest.indexOf(u',');
    if (comma < 0) {
        fields.artist = rest;
        return fields;
    }
    fields.artist = rest.left(comma);
    // The title skips the comma and the one character after it, whatever that character is ("A,xB"
    // gives "B"). When that character is a surrogate pair, both halves are skipped.
    qsizetype titleStart = comma + 2;
    if (titleStart < rest.size() && rest[comma + 1].isHighSurrogate() &&
        rest[titleStart].isLowSurrogate())
        ++titleStart;
    if (titleStart < rest.size())
        fields.title = rest.mid(titleStart);
    return fields;
}

// One whole pass of the reader: the entries and the message of the error that
// ended it (empty when none).
struct Read {
    QList<PlaylistEntry> entries;
    QString error;
};

// The file decoded whole, up to its first U+0000.
inline QString DecodeLog(const QByteArray &file, const CodePage &page) {
    QString text;
    // After a UTF-8 mark, invalid bytes fail the whole read with this message, whatever the code
    // page.
    if (file.startsWith("\xEF\xBB\xBF")) {
        if (!IsValidUtf8(QByteArrayView(file).sliced(3)))
            throw OravineError(u"No mapping for the Unicode character exists in the target "
                               u"multi-byte code page"_qs);
        text = QString::fromUtf8(file.sliced(3));
    } else if (file.startsWith("\xFF\xFE") || file.startsWith("\xFE\xFF")) {
        // FF FE means little-endian. Units are taken as they come, so lone surrogates pass through
        // and an odd last byte is dropped.
        const bool little = file[0] == '\xFF';
        for (qsizetype i = 2; i + 1 < file.size(); i += 2) {
            const auto a = static_cast<unsigned char>(file[i]);
            const auto b = static_cast<unsigned char>(file[i + 1]);
            text += QChar(char16_t(little ? a | (b << 8) : (a << 8) | b));
        }
    } else {
        text = page.Decode(file);
    }
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

// Lines end at CR LF, a lone CR or a lone LF; a break at the very end adds no line.
inline QStringList SplitLines(const QString &text) {
    // "a\r\n\rb\n" gives "a", "", "b": CR LF counts once, the lone CR makes the empty line, and
    // the last LF adds nothing.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

inline Read ReadLog(const QByteArray &file, const QString &ruleText, qint64 minimumTicks,
                    bool onlyFirst, const SizeLimits &limits, const CodePage &page) {
    Read read;
    try {
        const QStringList lines = SplitLines(DecodeLog(file, page));
        const std::vector<Rule> rules = ParseRules(ruleText);
        // Each blank-line run flips the side once. Songs before the first run are played, songs
        // after it are upcoming, and songs after a second run are played again. A run at the very
        // start makes the first song upcoming.
        bool playedSide = true;
        qsizetype i = 0;
        for (;;) {
            if (i < lines.size() && lines[i].isEmpty()) {
                playedSide = !playedSide;
                while (i < lines.size() && lines[i].isEmpty())
                    ++i;
            }
            if (i >= lines.size())
                break;
            const SongFields fields = Cut(lines[i]);
            PlaylistEntry entry;
            const char *names[] = {"artist", "title", "duration"};
            const QString *from[] = {&fields.artist, &fields.title, &fields.durationText};
            QString *to[] = {&entry.Artist, &entry.Title, &entry.DurationText};
            // The error names the field and i + 1, a 1-based line number that counts blank lines.
            for (int f = 0; f < 3; ++f) {
                const auto replaced = ApplyRules(rules, *from[f], limits.fieldChars);
                if (!replaced)
                    throw OravineError(FieldTooLongMessage(names[f], i + 1, limits.fieldChars));
                *to[f] = *replaced;
            }
            const qint64 ticks = DurationTicks(entry.DurationText);
            // Only the file's first line can be Current, so if that song is skipped as too short,
            // no entry is Current.
            const bool first = i == 0;
            ++i;
            // The rules have already run, so a field that grows too long ends the read even for a
            // song that would be skipped.
            if (minimumTicks > ticks)
                continue;
            entry.Role = !playedSide ? EntryRole::Upcoming
                         : first     ? EntryRole::Current
                                     : EntryRole::Played;
            read.entries << entry;
            if (onlyFirst)
                break;
        }
    } catch (const OravineError &error) {
        read.error = error.Message();
    }
    return read;
}

// The four placeholders, each replaced in the result of the one before.
inline std::optional<QString> Fill(QString text, const std::array<QString, 4> &values,
                                   qsizetype limit) {
    // Names are replaced one at a time in this order, so later passes see earlier values: a title
    // "%duration" gets the duration in the third pass.
    static const char16_t *const Names[] = {u"%ARTIST", u"%TITLE", u"%DURATION", u"%TAB"};
    const QLocale locale;
    for (int p = 0; p < 4; ++p) {
        const QString name = QString::fromUtf16(Names[p]);
        QString out;
        qsizetype from = 0;
        bool any = false;
        for (qsizetype hit = text.indexOf(u'%'); hit >= 0 && hit + name.size() <= text.size();) {
            bool match = true;
            for (qsizetype k = 1; k < name.size() && match; ++k) {
                // A letter after '%' is compared by its locale upper case when that is one
                // character, so "%artist" matches "%ARTIST".
                const QString upper = locale.toUpper(QString(text[hit + k]));
                match = (upper.size() == 1 ? upper[0] : text[hit + k]) == name[k];
            }
            if (!match) {
                hit = text.indexOf(u'%', hit + 1);
                continue;
            }
            any = true;
            out += text.mid(from, hit - from) + values[p];
            from = hit + name.size();
            hit = text.indexOf(u'%', from);
        }
        if (!any)
            continue;
        out += text.mid(from);
        // Each pass that replaced something must stay within limit; the check after the loop also
        // covers a template with no placeholder.
        if (out.size() > limit)
            return std::nullopt;
        text = out;
    }
    if (text.size() > limit)
        return std::nullopt;
    return text;
}

// The whole list: header, the played songs at position 1 as they come,
// bottom; and the error that ended it.
struct Rendered {
    QStringList list;
    QString error;
    // Where it failed: -1 the header, k before the (k+1)-th entry was placed,
    // entries.size() + 1 the bottom.
    qsizetype failedAt = 0;
};

inline Rendered Render(int format, const RenderTemplates &t, const QList<PlaylistEntry> &entries,
                       bool escapeHtml, const SizeLimits &limits) {
    Rendered rendered;
    const bool html = format == FormatHtml;
    qsizetype chars = 0;
    // Each line counts its length plus 2 for the CR LF that Text adds. The total is checked before
    // the line is added, so the overflowing line is not in the list.
    const auto count = [&](const QString &entry) {
        chars += entry.size() + 2;
        if (chars > limits.outputChars)
            throw OravineError(OutputTooLongMessage(limits.outputChars));
    };
    try {
        // failedAt tracks the stage that threw: with three entries placed, it is 4 while the
        // bottom is counted.
        rendered.failedAt = -1;
        if (html) {
            count(t.Header);
            rendered.list << t.Header;
        }
        rendered.failedAt = 0;
        for (const PlaylistEntry &e : entries) {
            const QString &songTemplate = !html                          ? t.OutputMask
                                          : e.Role == EntryRole::Current ? t.CurrentBody
                                          : e.Role == EntryRole::Played  ? t.PlayedBody
                                                                         : t.UpcomingBody;
            std::array<QString, 4> values = {e.Artist, e.Title, e.DurationText, u"\t"_qs};
            // Only artist, title and duration are escaped, and only in HTML.
            if (html && escapeHtml) {
                for (int v = 0; v < 3; ++v)
                    values[v] = HtmlEscaped(values[v]);
            }
            const auto filled = Fill(songTemplate, values, limits.entryChars);
            if (!filled)
                throw OravineError(EntryTooLongMessage(e, limits.entryChars));
            count(*filled);
            // Played entries go to index 1 once the list is non-empty, so they come out reversed:
            // header, C, P1, P2 in reading order give header, P2, P1, C.
            if (e.Role == EntryRole::Played && !rendered.list.isEmpty())
                rendered.list.insert(1, *filled);
            else
                rendered.list << *filled;
            ++rendered.failedAt;
        }
        ++rendered.failedAt;
        if (html) {
            count(t.Bottom);
            rendered.list << t.Bottom;
        }
    } catch (const OravineError &error) {
        rendered.error = error.Message();
    }
    return rendered;
}

inline QByteArray Text(const QStringList &list, const CodePage &page) {
    // Every entry, the last one too, ends in CR LF; an empty list gives no bytes.
    QByteArray bytes;
    for (const QString &entry : list)
        bytes += page.Encode(entry) + "\r\n";
    return bytes;
}

} // namespace reference
