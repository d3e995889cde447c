#include "PlaylistRenderer.h"

#include "MemoryPages.h"
#include "OravineError.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <type_traits>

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
    : m_locale(locale) {}

QChar PlaceholderFolder::Fold(QChar c) const {
    const char16_t u = c.unicode();
    if (u >= m_ascii.size())
        return FoldSlow(c);
    if (!m_known[u]) {
        m_ascii[u] = FoldSlow(c);
        m_known[u] = true;
    }
    return m_ascii[u];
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

namespace {

// A text form at least this long is put together in a new array while its
// parts are given back, instead of in place, which would hold the played
// entries twice for a moment. Below it, in place spares the new array's
// memory the work of being mapped.
constexpr qsizetype GiveBackBytes = 32 << 20;

bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool IsHexDigit(char16_t c) {
    return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Whether the "&" at text[at] starts a character reference: a name, or a
// decimal or hexadecimal number, closed by ";".
bool StartsReference(QStringView text, qsizetype at) {
    qsizetype i = at + 1;
    const qsizetype size = text.size();
    if (i < size && IsAsciiLetter(text[i].unicode())) {
        while (i < size && (IsAsciiLetter(text[i].unicode()) || IsDigit(text[i].unicode())))
            ++i;
        return i < size && text[i] == u';';
    }
    if (i >= size || text[i] != u'#')
        return false;
    ++i;
    const bool hex = i < size && (text[i] == u'x' || text[i] == u'X');
    if (hex)
        ++i;
    const qsizetype digits = i;
    while (i < size && (hex ? IsHexDigit(text[i].unicode()) : IsDigit(text[i].unicode())))
        ++i;
    return i > digits && i < size && text[i] == u';';
}

// Template text and fields are a few bytes each: two fixed-size copies that
// overlap in the middle beat a call, and a loop of bytes.
[[gnu::always_inline]] inline char *CopyShort(char *out, const char *from, qsizetype size) {
    const auto twice = [&]<size_t N>(std::integral_constant<size_t, N>) {
        char head[N], tail[N];
        std::memcpy(head, from, N);
        std::memcpy(tail, from + size - N, N);
        std::memcpy(out, head, N);
        std::memcpy(out + size - N, tail, N);
    };
    if (size >= 16) {
        if (size > 32)
            std::memcpy(out, from, size);
        else
            twice(std::integral_constant<size_t, 16>());
    } else if (size >= 8) {
        twice(std::integral_constant<size_t, 8>());
    } else if (size >= 4) {
        twice(std::integral_constant<size_t, 4>());
    } else if (size > 0) {
        out[0] = from[0];
        out[size / 2] = from[size / 2];
        out[size - 1] = from[size - 1];
    }
    return out + size;
}

bool NeedsEscaping(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'<' || u == u'>' || u == u'"' || u == u'\'' || u == u'&')
            return true;
    }
    return false;
}

} // namespace

void AppendHtmlEscaped(QString &out, QStringView text) {
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QStringView reference;
        switch (text[i].unicode()) {
        case u'<':
            reference = u"&lt;";
            break;
        case u'>':
            reference = u"&gt;";
            break;
        case u'"':
            reference = u"&quot;";
            break;
        case u'\'':
            reference = u"&#39;";
            break;
        case u'&':
            if (!StartsReference(text, i))
                reference = u"&amp;";
            break;
        default:
            break;
        }
        if (reference.isEmpty())
            continue;
        out += text.sliced(copied, i - copied);
        out += reference;
        copied = i + 1;
    }
    out += text.sliced(copied);
}

QString HtmlEscaped(QStringView text) {
    QString out;
    AppendHtmlEscaped(out, text);
    return out;
}

QString OutputTooLongMessage(qsizetype limit) {
    return QStringLiteral(
               "The playlist would be longer than %1 characters, the limit for the whole output")
        .arg(limit);
}

PlaylistRenderer::PlaylistRenderer(const SizeLimits &limits)
    : m_limits(limits) {}

char *PlaylistRenderer::Bytes::Room(qsizetype more) {
    if (m_bytes.size() - m_used < more) {
        m_bytes.resize(std::max(m_used + more, 2 * m_bytes.size() + 4096));
        m_data = m_bytes.data();
    }
    return m_data + m_used;
}

QByteArray PlaylistRenderer::Bytes::Take() {
    m_bytes.truncate(m_used);
    m_data = nullptr;
    m_used = 0;
    return std::exchange(m_bytes, QByteArray());
}

void PlaylistRenderer::Count(qsizetype entryChars) {
    // Subtracted from the limit, so the sum cannot overflow.
    if (entryChars > m_limits.outputChars - 2 - m_outputChars)
        throw OravineError(OutputTooLongMessage(m_limits.outputChars));
    m_outputChars += entryChars + 2;
}

void PlaylistRenderer::BeginOutput(int format, const RenderTemplates &templates,
                                   const RenderOptions &options) {
    m_html = format == FormatHtml;
    m_options = options;
    m_outputChars = 0;
    m_templates = templates;
    m_appendedCount = 0;
    m_insertedCount = 0;
    m_appended.clear();
    m_inserted.clear();
    m_appendedText = Bytes();
    m_firstEnd = 0;
    m_insertedText = Bytes();
    m_insertedStarts.clear();
    if (m_options.text && m_options.expectedBytes > 0) {
        // Room that is never written costs no memory. The appended entries'
        // buffer becomes the whole text when the list is put together.
        const qsizetype expected = m_options.textCodePage.MaxEncodedBytes(m_options.expectedBytes);
        m_appendedText.Reserve(2 * expected);
        m_insertedText.Reserve(expected);
    }
    m_shownAppended.clear();
    m_shownInserted.clear();
    m_folder = PlaceholderFolder(QLocale());
    static const std::array<QString, 4> names = {
        QStringLiteral("%artist"), QStringLiteral("%title"), QStringLiteral("%duration"),
        QStringLiteral("%tab")};
    for (size_t i = 0; i < names.size(); ++i)
        m_placeholders[i] = m_folder.FoldText(names[i]);
    // The pieces are views into m_templates, which stays as it is until the
    // next pass.
    m_prepared[0] = Prepare(m_templates.OutputMask);
    m_prepared[1] = Prepare(m_templates.PlayedBody);
    m_prepared[2] = Prepare(m_templates.CurrentBody);
    m_prepared[3] = Prepare(m_templates.UpcomingBody);
    if (m_html) {
        FillWith(m_templates.Header);
        Count(m_size);
        Place(false);
    }
}

PlaylistRenderer::Prepared PlaylistRenderer::Prepare(const QString &songTemplate) const {
    // What the four replacements one after the other do to the template when
    // no value holds a "%": the text between placeholders stays, each
    // placeholder becomes its value. A "%" left in the text whose following
    // characters run to the end of their piece while spelling the start of a
    // placeholder could be completed by the value after it (or by the text
    // after an empty one): such a template is filled the long way.
    Prepared prepared;
    std::vector<Piece> pieces = {{-1, songTemplate, {}}};
    for (int slot = 0; slot < 4; ++slot) {
        const QString &placeholder = m_placeholders[slot];
        std::vector<Piece> next;
        for (size_t p = 0; p < pieces.size(); ++p) {
            if (pieces[p].slot >= 0) {
                next.push_back(pieces[p]);
                continue;
            }
            const QStringView text = pieces[p].text;
            const bool last = p + 1 == pieces.size();
            qsizetype from = 0;
            qsizetype hit = text.indexOf(u'%');
            while (hit >= 0) {
                const qsizetype left = text.size() - hit;
                bool match = true;
                for (qsizetype k = 1; k < std::min(left, placeholder.size()) && match; ++k)
                    match = m_folder.Fold(text[hit + k]) == placeholder[k];
                if (match && left < placeholder.size()) {
                    if (!last)
                        prepared.byPieces = false;
                    match = false;
                }
                if (!match) {
                    hit = text.indexOf(u'%', hit + 1);
                    continue;
                }
                if (hit > from)
                    next.push_back({-1, text.sliced(from, hit - from), {}});
                next.push_back({slot, {}, {}});
                from = hit + placeholder.size();
                hit = text.indexOf(u'%', from);
            }
            if (from < text.size())
                next.push_back({-1, text.sliced(from), {}});
        }
        pieces = std::move(next);
    }
    for (Piece &piece : pieces) {
        if (piece.slot >= 0) {
            ++prepared.counts[piece.slot];
            continue;
        }
        prepared.halfPairs = prepared.halfPairs || piece.text.front().isLowSurrogate() ||
                             piece.text.back().isHighSurrogate();
        if (m_options.text) {
            piece.bytes.resize(m_options.textCodePage.MaxEncodedBytes(piece.text.size()));
            piece.bytes.resize(
                m_options.textCodePage.EncodeInto(piece.text, piece.bytes.data(), &piece.exact));
            prepared.exact = prepared.exact && piece.exact;
        }
    }
    prepared.pieces = std::move(pieces);
    return prepared;
}

const PlaylistRenderer::Prepared &
PlaylistRenderer::PreparedFor(EntryRole role, const QString **songTemplate) const {
    if (!m_html) {
        *songTemplate = &m_templates.OutputMask;
        return m_prepared[0];
    }
    switch (role) {
    case EntryRole::Current:
        *songTemplate = &m_templates.CurrentBody;
        return m_prepared[2];
    case EntryRole::Played:
        *songTemplate = &m_templates.PlayedBody;
        return m_prepared[1];
    case EntryRole::Upcoming:
        break;
    }
    *songTemplate = &m_templates.UpcomingBody;
    return m_prepared[3];
}

void PlaylistRenderer::AddEntry(const PlaylistEntry &entry) {
    AddSong(SongView{entry.Artist, entry.Title, entry.DurationText, entry.Role});
}

void PlaylistRenderer::AddSong(const SongView &song) {
    Fill(song);
    Count(m_size);
    // Played songs go to the second place, so the newest played song stands
    // right after the header (or after the first song in Text mode).
    Place(song.role == EntryRole::Played && m_appendedCount > 0);
}

void PlaylistRenderer::FillWith(const QString &text) {
    m_byPieces = nullptr;
    m_entry = text;
    m_size = text.size();
}

QStringView PlaylistRenderer::EntryText() {
    if (!m_byPieces)
        return m_entry;
    m_entry.resize(m_size);
    QChar *out = m_entry.data();
    for (const Piece &piece : m_byPieces->pieces) {
        const QStringView text = piece.slot < 0 ? piece.text : m_values[piece.slot];
        out = std::copy(text.begin(), text.end(), out);
    }
    m_byPieces = nullptr;
    return m_entry;
}

bool PlaylistRenderer::Encode(Bytes &to) {
    const CodePage &page = m_options.textCodePage;
    char *const start = to.Room(page.MaxEncodedBytes(m_size) + 2);
    char *out = start;
    bool exact = true;
    bool whole = !m_byPieces;
    if (m_byPieces && m_allBytes && !m_byPieces->halfPairs) {
        // Every piece as bytes, and no pair to join: the values from a
        // one-byte code page hold no surrogate.
        for (const Piece &piece : m_byPieces->pieces) {
            const QByteArrayView bytes =
                piece.slot < 0 ? QByteArrayView(piece.bytes) : m_valueBytes[piece.slot];
            out = CopyShort(out, bytes.data(), bytes.size());
        }
        exact = m_byPieces->exact;
    } else if (m_byPieces) {
        // Piece by piece gives the bytes of the whole text, except where a
        // surrogate pair would be split between two pieces.
        char16_t last = 0;
        for (const Piece &piece : m_byPieces->pieces) {
            const QStringView text = piece.slot < 0 ? piece.text : m_values[piece.slot];
            if (text.isEmpty())
                continue;
            if (QChar::isHighSurrogate(last) && text.front().isLowSurrogate()) {
                whole = true;
                break;
            }
            last = text.back().unicode();
            if (piece.slot < 0) {
                out = CopyShort(out, piece.bytes.constData(), piece.bytes.size());
                exact = exact && piece.exact;
            } else if (const QByteArrayView bytes = m_valueBytes[piece.slot]; !bytes.isNull()) {
                out = CopyShort(out, bytes.data(), bytes.size());
            } else {
                out += page.EncodeInto(text, out, &exact);
            }
        }
    }
    if (whole) {
        exact = true;
        out = start + page.EncodeInto(EntryText(), start, &exact);
    }
    *out++ = '\r';
    *out++ = '\n';
    to.Used(out - start);
    return exact;
}

void PlaylistRenderer::Place(bool played) {
    bool exact = true;
    qsizetype start = -1;
    if (m_options.text) {
        Bytes &text = played ? m_insertedText : m_appendedText;
        start = text.Size();
        if (played)
            m_insertedStarts.push_back(start);
        exact = Encode(text);
        if (!played && m_appendedCount == 0)
            m_firstEnd = text.Size();
    }
    const qsizetype shown = m_options.shownEntries;
    if (m_options.list) {
        // The entry buffer is handed over rather than copied; the next song
        // starts a new one.
        EntryText();
        (played ? m_inserted : m_appended).append(std::exchange(m_entry, QString()));
    } else if (played && shown > 1) {
        // Only the latest ones can stand among the first shown entries; the
        // text form gives back those it holds exactly.
        if (!exact || !m_options.text)
            m_shownInserted.emplace_back(m_insertedCount, EntryText().toString());
        while (!m_shownInserted.empty() &&
               m_shownInserted.front().first <= m_insertedCount - (shown - 1))
            m_shownInserted.pop_front();
    } else if (!played && m_appendedCount < shown) {
        // Read back from the text form at the end, unless it cannot give the
        // entry back.
        if (exact && m_options.text)
            m_shownAppended.push_back({start, m_appendedText.Size() - 2, QString()});
        else
            m_shownAppended.push_back({-1, -1, EntryText().toString()});
    }
    ++(played ? m_insertedCount : m_appendedCount);
}

void PlaylistRenderer::Fill(const SongView &song) {
    const QString *songTemplate = nullptr;
    const Prepared &prepared = PreparedFor(song.role, &songTemplate);
    std::array<QStringView, 4> values = {song.artist, song.title, song.durationText, u"\t"};
    m_valueBytes = {};
    if (m_options.takesLogBytes)
        m_valueBytes = {song.artistBytes, song.titleBytes, song.durationBytes, "\t"};
    if (m_html && m_options.EscapeHtml) {
        for (int i = 0; i < 3; ++i) {
            if (!NeedsEscaping(values[i]))
                continue;
            m_escaped[i].resize(0);
            AppendHtmlEscaped(m_escaped[i], values[i]);
            values[i] = m_escaped[i];
            m_valueBytes[i] = {};
        }
    }
    m_allBytes = std::none_of(m_valueBytes.cbegin(), m_valueBytes.cend(),
                              [](QByteArrayView bytes) { return bytes.isNull(); });

    bool byPieces = prepared.byPieces;
    for (int i = 0; i < 3 && byPieces && !song.noPercent; ++i)
        byPieces = !values[i].contains(u'%');
    if (!byPieces) {
        FillOneByOne(*songTemplate, values, song);
        return;
    }

    // The size after each replacement, as the long way checks it: a
    // placeholder longer than its value can make the middle steps the longest.
    const qsizetype limit = m_limits.entryChars;
    qsizetype size = songTemplate->size();
    for (int slot = 0; slot < 4; ++slot) {
        const qsizetype count = prepared.counts[slot];
        if (count == 0)
            continue;
        // Far from overflowing: both factors are bounded by what a string holds.
        size += count * (values[slot].size() - m_placeholders[slot].size());
        if (size > limit)
            ThrowEntryTooLong(song);
    }
    if (size > limit)
        ThrowEntryTooLong(song);

    m_values = values;
    m_byPieces = &prepared;
    m_size = size;
}

void PlaylistRenderer::ThrowEntryTooLong(const SongView &song) const {
    throw OravineError(EntryTooLongMessage(
        PlaylistEntry{song.artist.toString(), song.title.toString(), {}, song.role},
        m_limits.entryChars));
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

void PlaylistRenderer::FillOneByOne(QStringView songTemplate,
                                    const std::array<QStringView, 4> &values,
                                    const SongView &song) {
    // Each replacement works on the result of the one before, so an artist
    // "%title" shows the title. Two scratch buffers keep their capacity from
    // entry to entry.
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
            ThrowEntryTooLong(song);
        }
    }
    if (current.size() > m_limits.entryChars)
        ThrowEntryTooLong(song);
    m_entry.resize(0);
    m_entry.append(current);
    m_byPieces = nullptr;
    m_size = m_entry.size();
}

QStringList PlaylistRenderer::FinishOutput() {
    return Finish().entries;
}

RenderedPlaylist PlaylistRenderer::Finish() {
    if (m_html) {
        FillWith(m_templates.Bottom);
        Count(m_size);
        Place(false);
    }
    RenderedPlaylist result;
    result.count = m_appendedCount + m_insertedCount;
    if (m_options.list) {
        // The list is the first appended entry, then the entries inserted at
        // position 1 (the latest first), then the rest of the appended ones.
        // Built at the end because inserting into a long list one by one is
        // quadratic.
        QStringList &output = result.entries;
        output.reserve(m_appended.size() + m_inserted.size());
        if (!m_appended.isEmpty())
            output.append(std::move(m_appended.first()));
        std::move(m_inserted.rbegin(), m_inserted.rend(), std::back_inserter(output));
        if (m_appended.size() > 1)
            std::move(m_appended.begin() + 1, m_appended.end(), std::back_inserter(output));
        m_appended.clear();
        m_inserted.clear();
    }
    AssembleShown(result);
    if (m_options.text)
        AssembleText(result);
    return result;
}

void PlaylistRenderer::AssembleText(RenderedPlaylist &result) {
    // The same order as the list: the first entry, the entries put at
    // position 1 (the latest first), the rest.
    QByteArray &text = result.text;
    const qsizetype inserted = m_insertedText.Size();
    const qsizetype total = m_appendedText.Size() + inserted;
    if (inserted == 0) {
        text = m_appendedText.Take();
    } else if (total < GiveBackBytes) {
        // In place: the rest moves up and the played entries go in between.
        m_appendedText.Reserve(inserted);
        char *appended = m_appendedText.Data();
        std::memmove(appended + m_firstEnd + inserted, appended + m_firstEnd,
                     m_appendedText.Size() - m_firstEnd);
        char *out = appended + m_firstEnd;
        qsizetype end = inserted;
        for (auto start = m_insertedStarts.rbegin(); start != m_insertedStarts.rend(); ++start) {
            out = std::copy(m_insertedText.Data() + *start, m_insertedText.Data() + end, out);
            end = *start;
        }
        m_appendedText.Used(inserted);
        text = m_appendedText.Take();
    } else {
        AssembleLongText(text);
    }
    m_appendedText = Bytes();
    m_insertedText = Bytes();
    m_insertedStarts = std::vector<qsizetype>();
}

void PlaylistRenderer::AssembleLongText(QByteArray &text) {
    // Into a new array, the two buffers given back as they are copied, so the
    // pass never holds its text twice.
    constexpr qsizetype Step = 1 << 20;
    text = QByteArray(m_appendedText.Size() + m_insertedText.Size(), Qt::Uninitialized);
    char *out = text.data();
    const char *appended = m_appendedText.Data();
    out = std::copy(appended, appended + m_firstEnd, out);

    char *inserted = m_insertedText.Data();
    qsizetype end = m_insertedText.Size();
    qsizetype kept = end; // from here on the buffer has been given back
    for (auto start = m_insertedStarts.rbegin(); start != m_insertedStarts.rend(); ++start) {
        out = std::copy(inserted + *start, inserted + end, out);
        end = *start;
        if (kept - end >= Step) {
            DiscardPages(inserted + end, inserted + kept);
            kept = end;
        }
    }
    m_insertedText = Bytes();

    char *rest = m_appendedText.Data();
    for (qsizetype from = m_firstEnd; from < m_appendedText.Size(); from += Step) {
        const qsizetype to = std::min(from + Step, m_appendedText.Size());
        out = std::copy(rest + from, rest + to, out);
        DiscardPages(rest + from, rest + to);
    }
}

void PlaylistRenderer::AssembleShown(RenderedPlaylist &result) {
    const qsizetype shown = m_options.shownEntries;
    if (m_options.list) {
        result.shown = result.entries.mid(0, shown);
        return;
    }
    // The first appended entry, the latest entries put at position 1 (newest
    // first), then the appended ones that follow, as far as they reach.
    QStringList &lines = result.shown;
    if (m_shownAppended.empty() || shown <= 0)
        return;
    const auto appended = [this](Kept &kept) {
        return kept.start < 0 ? std::move(kept.text)
                              : m_options.textCodePage.Decode(QByteArrayView(
                                    m_appendedText.Data() + kept.start, kept.end - kept.start));
    };
    lines.reserve(shown);
    lines.append(appended(m_shownAppended.front()));
    auto kept = m_shownInserted.rbegin();
    for (qsizetype i = m_insertedCount - 1; i >= 0 && lines.size() < shown; --i) {
        if (kept != m_shownInserted.rend() && kept->first == i) {
            lines.append(std::move(kept->second));
            ++kept;
            continue;
        }
        const qsizetype start = m_insertedStarts[i];
        const qsizetype end = size_t(i + 1) < m_insertedStarts.size() ? m_insertedStarts[i + 1]
                                                                      : m_insertedText.Size();
        // Without its CR LF.
        lines.append(m_options.textCodePage.Decode(
            QByteArrayView(m_insertedText.Data() + start, end - start - 2)));
    }
    for (size_t i = 1; i < m_shownAppended.size() && lines.size() < shown; ++i)
        lines.append(appended(m_shownAppended[i]));
    m_shownAppended.clear();
    m_shownInserted.clear();
}

QByteArray OutputText(const QStringList &output, const CodePage &codePage) {
    // Sized for one byte per UTF-16 unit (grown for UTF-8) and cut to length
    // at the end.
    qsizetype bound = 0;
    for (const QString &entry : output)
        bound += entry.size() + 2;
    QByteArray bytes;
    bytes.reserve(bound);
    for (const QString &entry : output) {
        codePage.AppendEncoded(bytes, entry);
        bytes += "\r\n";
    }
    return bytes;
}
