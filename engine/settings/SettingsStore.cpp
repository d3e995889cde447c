/*
 * Holds one QVariant per key, starting at the design values, and emits Changed on each real
 * change.
 */
#include "SettingsStore.h"

SettingsStore::SettingsStore(QObject *parent)
    : QObject(parent) {
    for (int i = 0; i < SettingKeyCount; ++i)
        m_values[static_cast<size_t>(i)] = DesignValue(static_cast<SettingKey>(i));
}

void SettingsStore::SetValue(SettingKey key, const QVariant &value) {
    QVariant &held = m_values[static_cast<size_t>(key)];
    // An equal value of another QVariant type still replaces the held one and emits.
    if (held.isValid() && held == value && held.typeId() == value.typeId())
        return;
    held = value;
    Q_EMIT Changed(key);
}
