#include "SettingsSession.h"

SettingsSession::SettingsSession(const QString &path)
    : m_file(path) {
    QObject::connect(&m_store, &SettingsStore::Changed,
                     [this](SettingKey key) { m_changed.insert(key); });
}

void SettingsSession::Load() {
    m_errors.clear();
    m_file.LoadSettings(*this);
    // What loading gave is the file's own, not a change.
    m_changed.clear();
}

QStringList SettingsSession::Save() {
    return m_file.SaveSettings(*this);
}
