// Settings.ini as arbitrary bytes: parsed, every value found decoded by every
// decoder the settings use, then edited key by key and written back.
//
// Checked: nothing but OravineError leaves a decoder (and only ReadMemo and
// DecodeBase64 may raise it); the document's bytes come back unchanged when
// nothing was edited; a value set is the value read, also after the bytes are
// parsed again, and setting it leaves every other key's value alone.
#include "AnsiCodePage.h"
#include "IniFile.h"
#include "OravineError.h"
#include "PasswordVault.h"
#include "SettingsValues.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>

#include "FuzzVault.h"

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace settingsvalue;

namespace {

// Section and key names as the file spells them: "[name]" lines and the text
// before the first "=" of other lines.
std::vector<std::pair<QString, QString>> NamesIn(const QString &text) {
    std::vector<std::pair<QString, QString>> names;
    QString section;
    for (const QString &raw : text.split(QChar(u'\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[') && line.contains(u']')) {
            section = line.mid(1, line.indexOf(u']') - 1).trimmed();
        } else if (line.indexOf(u'=') > 0) {
            names.emplace_back(section, line.left(line.indexOf(u'=')).trimmed());
        }
        if (names.size() >= 64)
            break;
    }
    return names;
}

void DecodeEveryWay(const QString &value) {
    static const QLocale locales[] = {QLocale::c(),
                                      QLocale(QLocale::English, QLocale::UnitedStates),
                                      QLocale(QLocale::German, QLocale::Germany)};
    ReadInteger(value);
    ReadBoolean(value);
    for (const QLocale &locale : locales) {
        ReadTime(value, locale);
        ReadFloat(value, locale);
    }
    try {
        ReadMemo(value);
    } catch (const OravineError &) {
    }
    try {
        DecodeBase64(value);
    } catch (const OravineError &) {
    }
    // A damaged protected password is no password, never a crash.
    if (PasswordVault::IsProtected(value))
        FuzzVault().Unprotect(value);
}

// A name that the file can hold as written: the INI syntax gives no way to
// spell one with brackets, "=", a leading ";" or blanks at its ends.
bool IsPlainName(const QString &name) {
    if (name.isEmpty() || name.startsWith(u';') || IniFile::IsBlank(name.front()) ||
        IniFile::IsBlank(name.back()))
        return false;
    for (const QChar c : name) {
        if (c == u'[' || c == u']' || c == u'=' || c == u'\r' || c == u'\n')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    IniFile ini = IniFile::FromBytes(bytes);

    // Untouched, the document is written back byte for byte (a UTF-16 file
    // loses only a last odd byte).
    QByteArray expected = bytes;
    if (bytes.startsWith("\xFF\xFE") && bytes.size() % 2 == 1)
        expected.chop(1);
    if (ini.ToBytes() != expected)
        std::abort();

    const QString text = bytes.startsWith("\xFF\xFE")
                             ? QString::fromUtf16(reinterpret_cast<const char16_t *>(
                                                      QByteArray(bytes.mid(2)).constData()),
                                                  (bytes.size() - 2) / 2)
                             : ansi::Decode(bytes);
    auto names = NamesIn(text);
    for (const auto &[section, key] : names) {
        if (const auto value = ini.Value(section, key))
            DecodeEveryWay(*value);
    }

    // Edit: set plain names to a new value and check it reads back, here and
    // after a round through the bytes, while the others keep theirs. A few
    // names are enough; each edit looks up all of them.
    names.resize(std::min<size_t>(names.size(), 16));
    int n = 0;
    for (const auto &[section, key] : names) {
        if (!IsPlainName(section) || !IsPlainName(key))
            continue;
        if (n == 8)
            break;
        std::vector<std::optional<QString>> before;
        for (const auto &[s, k] : names)
            before.push_back(ini.Value(s, k));
        const QString value = QStringLiteral("v%1").arg(++n);
        ini.SetValue(section, key, value);
        const IniFile reread = IniFile::FromBytes(ini.ToBytes());
        if (ini.Value(section, key) != value || reread.Value(section, key) != value)
            std::abort();
        for (size_t i = 0; i < names.size(); ++i) {
            const auto &[s, k] = names[i];
            const bool same = s.compare(section, Qt::CaseInsensitive) == 0 &&
                              k.compare(key, Qt::CaseInsensitive) == 0;
            if (!same && ini.Value(s, k) != before[i])
                std::abort();
        }
    }
    // A key of a section the file lacks goes into a new section at the end.
    ini.SetValue(QStringLiteral("OravineFuzzSection"), QStringLiteral("Key"), QStringLiteral("x"));
    if (IniFile::FromBytes(ini.ToBytes())
            .Value(QStringLiteral("oravinefuzzsection"), QStringLiteral("KEY")) !=
        QStringLiteral("x"))
        std::abort();
    return 0;
}
