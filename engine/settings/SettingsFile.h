#pragma once

#include "SettingsAccess.h"

#include <optional>

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

class IniFile;
class PasswordVault;

// Settings.ini: moves every key between the file and the settings (the engine's
// store, through SettingsAccess).
// Keep one instance for as long as its owner runs: it remembers the stored text
// of keys that failed to load so that saving does not overwrite them with
// defaults.
class SettingsFile {
public:
    // path: full path of Settings.ini (the file need not exist).
    explicit SettingsFile(QString path);

    // Reads every key in load order and gives it to `settings`. A missing file or
    // key leaves its value as it is (fixed-default keys get their default; a
    // key with a value for older files gets it only from a file that exists).
    // A key that fails to decode or unprotect, or whose change handling throws, is
    // reported through ReportError and loading goes on; a file that exists but
    // cannot be read is reported likewise and loads as empty. Never throws.
    void LoadSettings(SettingsAccess &settings);

    // Writes every key in save order (a key whose value is an invalid QVariant
    // is left as the file has it). The whole new file is built in memory from
    // the current file (unknown sections, keys and comments survive) and replaces it
    // atomically. On failure throws OravineError("Unable to write to <full path>")
    // and the old file is left untouched. A password that cannot be protected
    // (its key file cannot be made or read) keeps the value it has in the file
    // while every other key is written; the result names each such password and
    // why, one text per password (empty when all were saved).
    QStringList SaveSettings(const SettingsAccess &settings);

    // Reads the file again while the program runs and takes only the keys
    // whose text in the file changed since it was last loaded or saved, as
    // LoadSettings takes them: what someone edited wins, and every other key
    // keeps the value the program holds now (the last published log time, a
    // field changed since). A key taken out of the file counts as changed. A
    // file that cannot be read or is gone is reported and changes nothing.
    // Returns the keys taken, in load order. Never throws.
    QList<SettingKey> ReloadSettings(SettingsAccess &settings);

private:
    struct FailedKey {
        QString storedText;     // the value as it stands in the file
        QVariant heldAfterLoad; // the value held right after loading
    };

    // Decodes one key's stored text and gives it to `settings` (see LoadSettings).
    // fileExists: whether the settings file exists (see FixedDefault).
    void TakeKey(const SettingInfo &info, const std::optional<QString> &stored,
                 SettingsAccess &settings, PasswordVault &vault, bool fileExists);
    // Notes each key's text in `ini` as the one last seen in the file.
    void RememberStored(const IniFile &ini);

    QString m_path;
    QHash<int, FailedKey> m_failed;
    // Each key's text in the file as last loaded or saved (nothing: no key).
    QHash<int, std::optional<QString>> m_stored;
};
