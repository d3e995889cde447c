#pragma once

#include "SettingsKeys.h"

#include <QObject>
#include <QVariant>

#include <array>

// Every setting of Settings.ini as a value, one QVariant per key (types: see
// SettingType), starting at the design values. The engine reads its settings
// here at the moment of use; the window binds its controls to it. Widget-free.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    explicit SettingsStore(QObject *parent = nullptr);

    QVariant Value(SettingKey key) const { return m_values[static_cast<size_t>(key)]; }
    QString Text(SettingKey key) const { return Value(key).toString(); }
    bool Flag(SettingKey key) const { return Value(key).toBool(); }

    // Stores `value`; emits Changed only when it differs from the value held,
    // so a control that echoes the value back changes nothing.
    void SetValue(SettingKey key, const QVariant &value);

Q_SIGNALS:
    void Changed(SettingKey key);

private:
    std::array<QVariant, SettingKeyCount> m_values;
};
