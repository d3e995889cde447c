#include "CodePage.h"

#include "AnsiCodePage.h"

#include <QHash>
#include <QMutex>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <map>

namespace {

constexpr char DefaultName[] = "windows-1252";
constexpr char Utf8Name[] = "UTF-8";

// Windows-1252 first: it is the default.
constexpr const char *Offered[] = {
    DefaultName,    Utf8Name,       "windows-1250", "windows-1251", "windows-1253",
    "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258",
    "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-5",   "ISO-8859-15",  "KOI8-R",
};

constexpr char16_t Undefined = 0xFFFD;

} // namespace

struct CodePage::Table {
    QString name;
    std::array<char16_t, 256> decode{};
    QHash<char16_t, char> encode; // characters above ASCII only
};

namespace {

// The page's 256 byte values, each decoded on its own by Qt's converter.
std::shared_ptr<const CodePage::Table> BuildTable(const char *name) {
    auto table = std::make_shared<CodePage::Table>();
    table->name = QLatin1String(name);
    QStringDecoder decoder(name, QStringDecoder::Flag::Stateless);
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const QString text = decoder.decode(QByteArrayView(&c, 1));
        decoder.resetState();
        const bool single = text.size() == 1 && !text.front().isSurrogate();
        table->decode[byte] = single ? text.front().unicode() : Undefined;
        if (byte >= 0x80 && single && text.front().unicode() != Undefined &&
            !table->encode.contains(text.front().unicode()))
            table->encode.insert(text.front().unicode(), c);
    }
    return table;
}

std::shared_ptr<const CodePage::Table> TableFor(const char *name) {
    static QMutex mutex;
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
        if (c.unicode() > 0x7F)
            return nullptr;
    }
    const QStringEncoder encoder(trimmed.toLatin1().constData());
    if (!encoder.isValid() || !encoder.name())
        return nullptr;
    const QLatin1String canonical(encoder.name());
    for (const char *offered : Offered) {
        if (canonical.compare(QLatin1String(offered), Qt::CaseInsensitive) == 0)
            return offered;
    }
    return nullptr;
}

} // namespace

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
    if (offered == DefaultName)
        return CodePage();
    if (offered == Utf8Name)
        return CodePage(Kind::Utf8, nullptr);
    return CodePage(Kind::SingleByte, TableFor(offered));
}

CodePage CodePage::FromSetting(const QString &name, QString *message) {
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
    switch (m_kind) {
    case Kind::Windows1252:
        return ansi::Decode(bytes);
    case Kind::Utf8:
        return QString::fromUtf8(bytes);
    case Kind::SingleByte:
        break;
    }
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (const char byte : bytes)
        *dst++ = QChar(m_table->decode[static_cast<unsigned char>(byte)]);
    return out;
}

QByteArray CodePage::Encode(QStringView text) const {
    switch (m_kind) {
    case Kind::Windows1252:
        return ansi::Encode(text.toString());
    case Kind::Utf8:
        return text.toUtf8();
    case Kind::SingleByte:
        break;
    }
    QByteArray out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            out.append(static_cast<char>(unit));
            continue;
        }
        // One character outside the BMP is one default character, not two.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && text[i + 1].isLowSurrogate())
            ++i;
        out.append(m_table->encode.value(unit, ansi::DefaultChar));
    }
    return out;
}
