#include "SettingsFile.h"

#include "IniFile.h"
#include "JsonFeed.h"
#include "OravineError.h"
#include "PasswordVault.h"
#include "SettingsValues.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

using namespace settingsvalue;

namespace {

// Longest plain value the file gives back; memos and protected passwords are
// read whole, since a cut one cannot be decoded.
constexpr qsizetype ValueLimit = 2047;

QString Cut(const QString &value) {
    return value.left(ValueLimit);
}

// A text value as one line that reads back unchanged: line breaks cannot live in
// the file, and blanks at the ends or enclosing quotes would be dropped on reading
// unless the value is quoted once more.
QString TextValue(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.isEmpty())
        return text;
    if (IniFile::IsBlank(text.front()) || IniFile::IsBlank(text.back()) || IniFile::IsQuoted(text))
        return QLatin1Char('"') + text + QLatin1Char('"');
    return text;
}

QString UnprotectFailure(SettingKey key) {
    return QStringLiteral("The password stored as ") + SettingDisplayName(key) +
           QStringLiteral(" cannot be unprotected: it was saved by another user account or "
                          "with another key");
}

// The value a stored text gives for a key, or nothing to leave the value held as
// it is. Throws OravineError for a memo or password that cannot be decoded.
std::optional<QVariant> Decode(const SettingInfo &info, const std::optional<QString> &stored,
                               PasswordVault &vault, bool fileExists) {
    const std::optional<QVariant> fallback = FixedDefault(info.key, fileExists);
    if (!stored)
        return fallback;
    const QString &text = *stored;
    auto orDefault = [&](const auto &value) -> std::optional<QVariant> {
        return value ? std::optional<QVariant>(QVariant(*value)) : fallback;
    };
    switch (info.type) {
    case SettingType::Integer: {
        const auto number = ReadInteger(Cut(text));
        // Text, HTML and the JSON feed; any other number selects nothing.
        if (number && info.key == SettingKey::Format && (*number < 0 || *number > FormatJson))
            return QVariant(-1); // no selection
        return orDefault(number);
    }
    case SettingType::DbPort: {
        const auto number = ReadInteger(Cut(text));
        return number ? QVariant(QString::number(*number)) : fallback;
    }
    case SettingType::Boolean:
        return orDefault(ReadBoolean(Cut(text)));
    case SettingType::Time:
        return orDefault(ReadTime(Cut(text)));
    case SettingType::Float:
        return orDefault(ReadFloat(Cut(text)));
    case SettingType::Text:
        return QVariant(Cut(text));
    case SettingType::Memo:
        if (text.isEmpty())
            return std::nullopt;
        return QVariant(ReadMemo(text));
    case SettingType::Password:
        if (text.isEmpty())
            return QVariant(QString());
        if (PasswordVault::IsProtected(text)) {
            const auto password = vault.Unprotect(text);
            if (!password)
                throw OravineError(UnprotectFailure(info.key));
            return QVariant(*password);
        }
        if (info.key == SettingKey::DbPassword)
            return QVariant(DecodeBase64(text));
        return QVariant(Cut(text));
    }
    return std::nullopt;
}

QString Encode(const SettingInfo &info, const QVariant &value, PasswordVault &vault) {
    switch (info.type) {
    case SettingType::Integer:
        return WriteInteger(value.toInt());
    case SettingType::DbPort:
        return WriteInteger(ReadInteger(value.toString()).value_or(3306));
    case SettingType::Boolean:
        return WriteBoolean(value.toBool());
    case SettingType::Time:
        return WriteTime(value.toTime());
    case SettingType::Float:
        return WriteFloat(value.toDouble());
    case SettingType::Text:
        return TextValue(value.toString());
    case SettingType::Memo:
        return WriteMemo(value.toString());
    case SettingType::Password:
        return vault.Protect(value.toString());
    }
    return QString();
}

QString ErrorText(const std::exception &error) {
    if (const auto *oravine = dynamic_cast<const OravineError *>(&error))
        return oravine->Message();
    return QString::fromUtf8(error.what());
}

} // namespace

SettingsFile::SettingsFile(QString path)
    : m_path(std::move(path)) {}

void SettingsFile::LoadSettings(SettingsAccess &settings) {
    m_failed.clear();
    // A key that came later may read differently in a file from before it
    // than in the file Oravine is about to make.
    const bool fileExists = QFileInfo::exists(m_path);
    IniFile ini;
    try {
        ini = IniFile::Load(m_path);
    } catch (const OravineError &error) {
        settings.ReportError(error.Message());
    }
    PasswordVault vault;
    for (const SettingInfo &info : SettingTable())
        TakeKey(info, ini.Value(info.section, info.name), settings, vault, fileExists);
    RememberStored(ini);
}

void SettingsFile::TakeKey(const SettingInfo &info, const std::optional<QString> &stored,
                           SettingsAccess &settings, PasswordVault &vault, bool fileExists) {
    bool undecodable = false;
    try {
        std::optional<QVariant> value;
        try {
            value = Decode(info, stored, vault, fileExists);
        } catch (const OravineError &) {
            undecodable = true;
            throw;
        }
        if (value)
            settings.SetValue(info.key, *value);
    } catch (const std::exception &error) {
        settings.ReportError(ErrorText(error));
    }
    try {
        settings.KeyLoaded(info.key);
    } catch (const std::exception &error) {
        settings.ReportError(ErrorText(error));
    }
    if (undecodable)
        m_failed.insert(static_cast<int>(info.key), FailedKey{*stored, settings.Value(info.key)});
    else
        m_failed.remove(static_cast<int>(info.key));
}

void SettingsFile::RememberStored(const IniFile &ini) {
    m_stored.clear();
    for (const SettingInfo &info : SettingTable())
        m_stored.insert(static_cast<int>(info.key), ini.Value(info.section, info.name));
}

QList<SettingKey> SettingsFile::ReloadSettings(SettingsAccess &settings) {
    QList<SettingKey> taken;
    IniFile ini;
    try {
        // A file deleted meanwhile is no edit: taking it as one would reset
        // every key to its default.
        if (!QFileInfo::exists(m_path))
            throw OravineError(QStringLiteral("Unable to read ") +
                               QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath()));
        ini = IniFile::Load(m_path);
    } catch (const OravineError &error) {
        settings.ReportError(error.Message());
        return taken;
    }
    PasswordVault vault;
    for (const SettingInfo &info : SettingTable()) {
        const std::optional<QString> stored = ini.Value(info.section, info.name);
        if (stored == m_stored.value(static_cast<int>(info.key)))
            continue;
        TakeKey(info, stored, settings, vault, true);
        m_stored.insert(static_cast<int>(info.key), stored);
        taken.append(info.key);
    }
    return taken;
}

QStringList SettingsFile::SaveSettings(const SettingsAccess &settings) {
    IniFile ini;
    try {
        ini = IniFile::Load(m_path);
    } catch (const OravineError &) {
        throw OravineError(QStringLiteral("Unable to write to ") +
                           QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath()));
    }
    PasswordVault vault;
    QStringList unsaved;
    for (SettingKey key : SaveOrder()) {
        const SettingInfo &info = InfoOf(key);
        const QVariant value = settings.Value(key);
        // No value at all (the window's place and size when it never opened):
        // what the file holds stays.
        if (!value.isValid())
            continue;
        const auto failed = m_failed.constFind(static_cast<int>(key));
        // A value that could not be loaded is kept as stored unless the user has
        // since changed it: writing it would lose the stored one for good.
        if (failed != m_failed.cend() && value == failed->heldAfterLoad) {
            ini.SetValue(info.section, info.name, failed->storedText);
            continue;
        }
        try {
            ini.SetValue(info.section, info.name, Encode(info, value, vault));
        } catch (const OravineError &error) {
            // Only a password can fail here (its key cannot be made or read).
            // The other settings must not be lost with it: this one keeps the
            // value it has in the file, and the caller says so.
            unsaved << QStringLiteral("The password ") + SettingDisplayName(key) +
                           QStringLiteral(" was not saved and keeps its stored value: ") +
                           error.Message();
        }
    }
    ini.Save(m_path);
    RememberStored(ini);
    return unsaved;
}
