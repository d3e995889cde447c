/*
 * Turns a setting's name into one of three kinds of code page and converts bytes to text and back
 * for it. Windows-1252 goes to the ansi functions, UTF-8 goes through Qt's UTF-8 conversion with
 * an ASCII shortcut, and each other offered page uses a Table. That Table is built once from Qt's
 * stateless decoder and cached for the whole process by name, behind a mutex. It holds the 256
 * decoded units, a reverse hash for units above ASCII, and a bitset of the bytes that round-trip,
 * which GivesBack reads. Encoding fills a buffer sized by MaxEncodedBytes and then trims it.
 * EncodeInto only ever clears *exact, so the caller must set it to true first.
 */
#include "CodePage.h"

#include "AnsiCodePage.h"

#include <QHash>
#include <QMutex>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <bitset>
#include <map>

namespace {

// FromName compares pointers with these, not text; this works because OfferedName returns an
// element of Offered, and the first two elements are these very arrays.
constexpr char DefaultName[] = "windows-1252";
constexpr char Utf8Name[] = "UTF-8";

// Windows-1252 first: it is the default.
constexpr const char *Offered[] = {
    DefaultName,    Utf8Name,       "windows-1250", "windows-1251", "windows-1253",
    "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258",
    "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-5",   "ISO-8859-15",  "KOI8-R",
};

// Written into the table for a byte the page leaves undefined or that does not decode to exactly
// one non-surrogate unit. It is never put in the encode hash, so a U+FFFD in the text encodes as
// '?'.
constexpr char16_t Undefined = 0xFFFD;

} // namespace

struct CodePage::Table {
    QString name;
    std::array<char16_t, 256> decode{};
    // When two bytes decode to the same character, the first byte is kept. Bytes below 0x80 are
    // never entered, because EncodeInto copies ASCII units directly.
    QHash<char16_t, char> encode; // characters above ASCII only
    // A byte that decodes to U+FFFD is never set here, because its reverse look-up gives '?'.
    std::bitset<256> same;        // bytes that Encode(Decode(byte)) gives back
};

namespace {

// The page's 256 byte values, each decoded on its own by Qt's converter.
std::shared_ptr<const CodePage::Table> BuildTable(const char *name) {
    auto table = std::make_shared<CodePage::Table>();
    table->name = QLatin1String(name);
    // Stateless, and reset after every byte, so each byte is decoded on its own and not as the
    // tail of the byte before it.
    QStringDecoder decoder(name, QStringDecoder::Flag::Stateless);
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const QString text = decoder.decode(QByteArrayView(&c, 1));
        decoder.resetState();
        // An empty result, several units, or a surrogate all count as undefined.
        const bool single = text.size() == 1 && !text.front().isSurrogate();
        table->decode[byte] = single ? text.front().unicode() : Undefined;
        if (byte >= 0x80 && single && text.front().unicode() != Undefined &&
            !table->encode.contains(text.front().unicode()))
            table->encode.insert(text.front().unicode(), c);
    }
    for (int byte = 0; byte < 256; ++byte) {
        const char16_t unit = table->decode[byte];
        // An ASCII unit is written back as itself, so it round-trips only if it decoded from the
        // same byte. Any other unit must lead back through the hash to this very byte; of two
        // bytes sharing a character, only the first is marked.
        table->same[byte] =
            unit < 0x80 ? unit == byte : table->encode.value(unit, ansi::DefaultChar) == char(byte);
    }
    return table;
}

std::shared_ptr<const CodePage::Table> TableFor(const char *name) {
    static QMutex mutex;
    // The map's operator[] inserts an empty pointer for a new name, which is then filled. Tables
    // live until the process ends and are shared by every CodePage of that page.
    static std::map<QString, std::shared_ptr<const CodePage::Table>> tables;
    const QMutexLocker lock(&mutex);
    auto &table = tables[QLatin1String(name)];
    if (!table)
        table = BuildTable(name);
    return table;
}

// The offered name a setting means, or nullptr.
const char *OfferedName(const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return nullptr;
    for (const char *offered : Offered) {
        if (trimmed.compare(QLatin1String(offered), Qt::CaseInsensitive) == 0)
            return offered;
    }
    // An alias Qt knows ("cp1251", "latin1", "utf8") names the same page.
    for (const QChar c : trimmed) {
        // A name with any character above ASCII is refused before it reaches Qt.
        if (c.unicode() > 0x7F)
            return nullptr;
    }
    const QStringEncoder encoder(trimmed.toLatin1().constData());
    if (!encoder.isValid() || !encoder.name())
        return nullptr;
    // A name Qt accepts but whose canonical name is not in Offered still yields nullptr.
    const QLatin1String canonical(encoder.name());
    for (const char *offered : Offered) {
        if (canonical.compare(QLatin1String(offered), Qt::CaseInsensitive) == 0)
            return offered;
    }
    return nullptr;
}

// ASCII is copied as it is; each run of other characters goes through Qt's
// encoder, which never splits a surrogate pair (both its halves are above
// ASCII). Only a lone surrogate is not held.
qsizetype EncodeUtf8(QStringView text, char *out, bool *exact) {
    const char16_t *p = text.utf16();
    const qsizetype size = text.size();
    char *dst = out;
    qsizetype i = 0;
    while (i < size) {
        while (i < size && p[i] < 0x80)
            *dst++ = static_cast<char>(p[i++]);
        const qsizetype other = i;
        while (i < size && p[i] >= 0x80) {
            // Checked only when exact is given. A pair steps over its low half so that the low
            // half is not taken for a lone surrogate.
            if (exact && QChar::isSurrogate(p[i])) {
                const bool pair =
                    QChar::isHighSurrogate(p[i]) && i + 1 < size && QChar::isLowSurrogate(p[i + 1]);
                if (!pair)
                    *exact = false;
                else
                    ++i;
            }
            ++i;
        }
        if (i > other) {
            // Each non-ASCII run is converted on its own. The three-bytes-per-unit room is enough,
            // since a pair is two units giving four bytes within six.
            const QByteArray encoded = text.sliced(other, i - other).toUtf8();
            dst = std::copy(encoded.cbegin(), encoded.cend(), dst);
        }
    }
    return dst - out;
}

} // namespace

void DecodeUtf8Into(QByteArrayView bytes, QString &out) {
    // ORs all the bytes together; for "abc" the result is 0x63, so the line is widened unit by
    // unit into out's existing memory without calling fromUtf8.
    unsigned char any = 0;
    for (const char byte : bytes)
        any |= static_cast<unsigned char>(byte);
    if (any >= 0x80) {
        out = QString::fromUtf8(bytes);
        return;
    }
    out.resize(bytes.size());
    auto *dst = reinterpret_cast<char16_t *>(out.data());
    for (const char byte : bytes)
        *dst++ = char16_t(byte);
}

QString UnknownCodePageMessage(const QString &name) {
    return QStringLiteral("Unknown code page \"%1\" in [Settings] CodePage; windows-1252 is used "
                          "instead")
        .arg(name);
}

CodePage::CodePage() = default;

CodePage::CodePage(Kind kind, std::shared_ptr<const Table> table)
    : m_kind(kind)
    , m_table(std::move(table)) {}

std::optional<CodePage> CodePage::FromName(const QString &name) {
    const char *offered = OfferedName(name);
    if (!offered)
        return std::nullopt;
    // The default CodePage carries no table, so Name and GivesBack never read m_table for it.
    if (offered == DefaultName)
        return CodePage();
    if (offered == Utf8Name)
        return CodePage(Kind::Utf8, nullptr);
    return CodePage(Kind::SingleByte, TableFor(offered));
}

CodePage CodePage::FromSetting(const QString &name, QString *message) {
    // Cleared first, so a call that succeeds, or a blank name, leaves message empty.
    if (message)
        message->clear();
    if (name.trimmed().isEmpty())
        return CodePage();
    if (const auto page = FromName(name))
        return *page;
    if (message)
        *message = UnknownCodePageMessage(name);
    return CodePage();
}

QStringList CodePage::OfferedNames() {
    QStringList names;
    for (const char *offered : Offered)
        names << QLatin1String(offered);
    return names;
}

QString CodePage::Name() const {
    switch (m_kind) {
    case Kind::Windows1252:
        return QLatin1String(DefaultName);
    case Kind::Utf8:
        return QLatin1String(Utf8Name);
    case Kind::SingleByte:
        return m_table->name;
    }
    return {};
}

QString CodePage::Decode(QByteArrayView bytes) const {
    QString out;
    DecodeInto(bytes, out);
    return out;
}

void CodePage::DecodeInto(QByteArrayView bytes, QString &out) const {
    if (m_kind == Kind::Utf8) {
        DecodeUtf8Into(bytes, out);
        return;
    }
    // Both one-byte kinds give exactly one unit per byte, so the string is sized first and then
    // filled through its raw data.
    out.resize(bytes.size());
    DecodeOneByteInto(bytes, reinterpret_cast<char16_t *>(out.data()));
}

void CodePage::DecodeOneByteInto(QByteArrayView bytes, char16_t *out) const {
    if (m_kind == Kind::Windows1252) {
        ansi::DecodeInto(bytes, out);
        return;
    }
    for (const char byte : bytes)
        *out++ = m_table->decode[static_cast<unsigned char>(byte)];
}

QByteArray CodePage::Encode(QStringView text) const {
    QByteArray out;
    AppendEncoded(out, text);
    return out;
}

bool CodePage::GivesBack(QByteArrayView bytes) const {
    switch (m_kind) {
    case Kind::Windows1252:
        return true; // every byte, the undefined ones as C1 controls
    case Kind::Utf8:
        return false;
    case Kind::SingleByte:
        break;
    }
    // Every byte must have its round-trip bit; an empty view gives true.
    return std::all_of(bytes.begin(), bytes.end(), [this](char byte) {
        return m_table->same[static_cast<unsigned char>(byte)];
    });
}

void CodePage::AppendEncoded(QByteArray &out, QStringView text) const {
    // Room for the most it can take; the array is cut to what was written.
    const qsizetype used = out.size();
    // For UTF-8, ten units reserve 30 bytes; a one-byte page reserves ten. The second resize trims
    // to what was written.
    out.resize(used + MaxEncodedBytes(text.size()));
    out.resize(used + EncodeInto(text, out.data() + used));
}

qsizetype CodePage::EncodeInto(QStringView text, char *out, bool *exact) const {
    switch (m_kind) {
    case Kind::Windows1252:
        return ansi::EncodeInto(text, out, exact);
    case Kind::Utf8:
        return EncodeUtf8(text, out, exact);
    case Kind::SingleByte:
        break;
    }
    char *dst = out;
    const qsizetype size = text.size();
    bool held = true;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            *dst++ = static_cast<char>(unit);
            continue;
        }
        // One character outside the BMP is one default character, not two.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && text[i + 1].isLowSurrogate())
            ++i;
        const auto found = m_table->encode.constFind(unit);
        held = held && found != m_table->encode.cend();
        *dst++ = found != m_table->encode.cend() ? *found : ansi::DefaultChar;
    }
    // *exact is only ever cleared here, never set to true.
    if (exact && !held)
        *exact = false;
    return dst - out;
}
