#pragma once

#include "SettingsAccess.h"
#include "SettingsFile.h"
#include "SettingsStore.h"

#include <QSet>
#include <QStringList>

// The settings of one file held for a short command (--list, --set, --check):
// a store loaded and saved by the same SettingsFile the engine uses, so a
// value set here is written exactly as the window writes it. Saving writes
// only the keys changed since loading; every other key keeps its text in the
// file, so a copy running meanwhile finds only those edited (and keeps its own
// last log time). Nothing runs on a change; the errors of loading are kept for
// the caller to show.
class SettingsSession final : private SettingsAccess {
public:
    explicit SettingsSession(const QString &path);

    // Reads the file (see SettingsFile::LoadSettings); Errors() tells what
    // could not be read.
    void Load();
    // Writes the keys changed since Load() (see SettingsFile::SaveSettings);
    // throws OravineError when the file cannot be written, returns the
    // passwords that were not saved.
    QStringList Save();

    SettingsStore &Store() { return m_store; }
    const SettingsStore &Store() const { return m_store; }
    QStringList Errors() const { return m_errors; }

private:
    // An invalid value leaves the file's text of the key as it is.
    QVariant Value(SettingKey key) const override {
        return m_changed.contains(key) ? m_store.Value(key) : QVariant();
    }
    void SetValue(SettingKey key, const QVariant &value) override { m_store.SetValue(key, value); }
    void KeyLoaded(SettingKey) override {}
    void ReportError(const QString &message) override { m_errors << message; }

    SettingsStore m_store;
    SettingsFile m_file;
    QStringList m_errors;
    QSet<SettingKey> m_changed;
};
