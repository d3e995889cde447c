#include "PlaylistRenderer.h"

#include "AnsiCodePage.h"
#include "OravineError.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <iterator>

RenderTemplates DefaultTemplates() {
    RenderTemplates t;
    t.OutputMask = QStringLiteral("%artist - %title - %duration");
    t.Header = QStringLiteral("<head><title>Oravine List</title></head><body>\r\n"
                              "<table cellpadding='4' cellspacing='0'>\r\n");
    t.PlayedBody = QStringLiteral("<tr><td>%artist </td><td> %title </td><td> %duration</td>\r\n");
    t.CurrentBody =
        QStringLiteral("<tr><td><b>%artist </td><td><b> %title </td><td><b>%duration</td>\r\n");
    t.UpcomingBody = t.PlayedBody;
    t.Bottom = QStringLiteral("</table>\r\n</body>\r\n");
    return t;
}

PlaceholderFolder::PlaceholderFolder(const QLocale &locale)
    : m_locale(locale) {
    for (char16_t c = 0; c < m_ascii.size(); ++c)
        m_ascii[c] = FoldSlow(QChar(c));
}

QChar PlaceholderFolder::Fold(QChar c) const {
    return c.unicode() < m_ascii.size() ? m_ascii[c.unicode()] : FoldSlow(c);
}

QChar PlaceholderFolder::FoldSlow(QChar c) const {
    // A one-to-many upper case (German sharp s) cannot line up with a single
    // character of a placeholder; it keeps its own form.
    const QString upper = m_locale.toUpper(QString(c));
    return upper.size() == 1 ? upper.front() : c;
}

QString PlaceholderFolder::FoldText(const QString &text) const {
    QString folded(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        folded[i] = Fold(text[i]);
    return folded;
}

namespace {

// A field as the messages quote it: at most 40 characters.
QString Excerpt(const QString &text) {
    constexpr qsizetype shown = 40;
    return text.size() <= shown ? text : text.left(shown) + QChar(0x2026);
}

} // namespace

QString EntryTooLongMessage(const PlaylistEntry &entry, qsizetype limit) {
    return QStringLiteral("The playlist entry for the song \"%1 - %2\" would be longer than %3 "
                          "characters, the limit for one entry")
        .arg(Excerpt(entry.Artist), Excerpt(entry.Title))
        .arg(limit);
}

QString OutputTooLongMessage(qsizetype limit) {
    return QStringLiteral(
               "The playlist would be longer than %1 characters, the limit for the whole output")
        .arg(limit);
}

PlaylistRenderer::PlaylistRenderer(const SizeLimits &limits)
    : m_limits(limits) {}

void PlaylistRenderer::Count(const QString &entry) {
    // Subtracted from the limit, so the sum cannot overflow.
    if (entry.size() > m_limits.outputChars - 2 - m_outputChars)
        throw OravineError(OutputTooLongMessage(m_limits.outputChars));
    m_outputChars += entry.size() + 2;
}

void PlaylistRenderer::BeginOutput(int format, const RenderTemplates &templates) {
    m_html = format == FormatHtml;
    m_outputChars = 0;
    m_templates = templates;
    m_appended.clear();
    m_inserted.clear();
    m_folder = PlaceholderFolder(QLocale());
    static const std::array<QString, 4> names = {
        QStringLiteral("%artist"), QStringLiteral("%title"), QStringLiteral("%duration"),
        QStringLiteral("%tab")};
    for (size_t i = 0; i < names.size(); ++i)
        m_placeholders[i] = m_folder.FoldText(names[i]);
    if (m_html) {
        Count(m_templates.Header);
        m_appended.append(m_templates.Header);
    }
}

void PlaylistRenderer::AddEntry(const PlaylistEntry &entry) {
    const QString *songTemplate = &m_templates.OutputMask;
    if (m_html) {
        switch (entry.Role) {
        case EntryRole::Current:
            songTemplate = &m_templates.CurrentBody;
            break;
        case EntryRole::Played:
            songTemplate = &m_templates.PlayedBody;
            break;
        case EntryRole::Upcoming:
            songTemplate = &m_templates.UpcomingBody;
            break;
        }
    }
    QString filled = Fill(*songTemplate, entry);
    Count(filled);
    // Played songs go to the second place, so the newest played song stands
    // right after the header (or after the first song in Text mode).
    if (entry.Role == EntryRole::Played && !m_appended.isEmpty())
        m_inserted.append(std::move(filled));
    else
        m_appended.append(std::move(filled));
}

QStringList PlaylistRenderer::FinishOutput() {
    if (m_html) {
        Count(m_templates.Bottom);
        m_appended.append(m_templates.Bottom);
    }
    // The list is the first appended entry, then the entries inserted at
    // position 1 (the latest first), then the rest of the appended ones. Built
    // at the end because inserting into a long list one by one is quadratic.
    QStringList output;
    output.reserve(m_appended.size() + m_inserted.size());
    if (!m_appended.isEmpty())
        output.append(std::move(m_appended.first()));
    std::move(m_inserted.rbegin(), m_inserted.rend(), std::back_inserter(output));
    if (m_appended.size() > 1)
        std::move(m_appended.begin() + 1, m_appended.end(), std::back_inserter(output));
    m_appended.clear();
    m_inserted.clear();
    return output;
}

PlaylistRenderer::Replaced PlaylistRenderer::ReplaceAll(QStringView source,
                                                        const QString &placeholder,
                                                        QStringView value, QString &target) const {
    const qsizetype limit = m_limits.entryChars;
    qsizetype from = 0;
    qsizetype hit = source.indexOf(u'%');
    bool replaced = false;
    while (hit >= 0 && hit + placeholder.size() <= source.size()) {
        bool match = true;
        for (qsizetype k = 1; k < placeholder.size() && match; ++k)
            match = m_folder.Fold(source[hit + k]) == placeholder[k];
        if (match) {
            if (!replaced) {
                target.resize(0);
                replaced = true;
            }
            // Checked before the text is added; the sum cannot overflow in
            // this order, each part being at most the limit.
            if (hit - from > limit - target.size() ||
                value.size() > limit - target.size() - (hit - from))
                return Replaced::TooLong;
            target.append(source.mid(from, hit - from));
            target.append(value);
            from = hit + placeholder.size();
            hit = source.indexOf(u'%', from);
        } else {
            hit = source.indexOf(u'%', hit + 1);
        }
    }
    if (!replaced)
        return Replaced::None;
    if (source.size() - from > limit - target.size())
        return Replaced::TooLong;
    target.append(source.mid(from));
    return Replaced::Some;
}

QString PlaylistRenderer::Fill(const QString &songTemplate, const PlaylistEntry &entry) {
    static const QString tab = QStringLiteral("\t");
    const std::array<QStringView, 4> values = {entry.Artist, entry.Title, entry.DurationText, tab};
    // Each replacement works on the result of the one before, so an artist
    // "%title" shows the title. Two scratch buffers keep their capacity from
    // entry to entry; only the finished text is allocated.
    QStringView current = songTemplate;
    int inScratch = -1;
    for (size_t i = 0; i < values.size(); ++i) {
        if (!current.contains(u'%'))
            break;
        const int next = inScratch == 0 ? 1 : 0;
        switch (ReplaceAll(current, m_placeholders[i], values[i], m_scratch[next])) {
        case Replaced::None:
            break;
        case Replaced::Some:
            inScratch = next;
            current = m_scratch[next];
            break;
        case Replaced::TooLong:
            // The scratch buffer keeps no more than the limit.
            m_scratch[next] = QString();
            throw OravineError(EntryTooLongMessage(entry, m_limits.entryChars));
        }
    }
    if (current.size() > m_limits.entryChars)
        throw OravineError(EntryTooLongMessage(entry, m_limits.entryChars));
    if (inScratch < 0)
        return songTemplate;
    return QString(current.data(), current.size());
}

QByteArray OutputText(const QStringList &output, const CodePage &codePage) {
    // ASCII is the same in every offered code page and is copied as it is;
    // every other run of characters goes through the code page. The buffer is
    // sized for one byte per UTF-16 unit (grown for UTF-8) and cut to length at
    // the end.
    const bool windows1252 = codePage.IsWindows1252();
    qsizetype bound = 0;
    for (const QString &entry : output)
        bound += entry.size() + 2;
    QByteArray bytes(bound, Qt::Uninitialized);
    qsizetype used = 0;
    const auto reserveFor = [&](qsizetype more) {
        if (used + more > bytes.size())
            bytes.resize(used + more + bound / 8);
    };
    for (const QString &entry : output) {
        const ushort *p = entry.utf16();
        const qsizetype n = entry.size();
        qsizetype i = 0;
        while (i < n) {
            const qsizetype asciiStart = i;
            while (i < n && p[i] < 0x80)
                ++i;
            reserveFor(i - asciiStart);
            char *out = bytes.data() + used;
            for (qsizetype k = asciiStart; k < i; ++k)
                *out++ = char(p[k]);
            used += i - asciiStart;
            const qsizetype otherStart = i;
            while (i < n && p[i] >= 0x80)
                ++i;
            if (i > otherStart) {
                const QByteArray encoded =
                    windows1252
                        ? ansi::Encode(entry.sliced(otherStart, i - otherStart))
                        : codePage.Encode(QStringView(entry).sliced(otherStart, i - otherStart));
                reserveFor(encoded.size());
                std::copy(encoded.cbegin(), encoded.cend(), bytes.data() + used);
                used += encoded.size();
            }
        }
        reserveFor(2);
        bytes[used++] = '\r';
        bytes[used++] = '\n';
    }
    bytes.truncate(used);
    return bytes;
}
