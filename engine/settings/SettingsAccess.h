#pragma once

#include "SettingsKeys.h"

#include <QString>
#include <QVariant>

// What the settings file needs of the settings' owner: read a value, set it, and
// hear about each key as it is loaded. The engine implements this over its
// settings store. QVariant types per key: see SettingType.
class SettingsAccess {
public:
    virtual ~SettingsAccess() = default;

    // The value held now (used by saving, and by loading to
    // remember what was held after a key failed to decode).
    virtual QVariant Value(SettingKey key) const = 0;

    // Takes a loaded value as if the user had made the change: its change
    // handling runs only when the value really differs. May throw
    // OravineError (a change handler's failure); loading reports it through
    // ReportError and goes on with the next key.
    virtual void SetValue(SettingKey key, const QVariant &value) = 0;

    // Called after each key in load order, whether or not the file held a value for
    // it (ShoutcastDelay: set the Shoutcast timer from the field; RefreshInterval:
    // run the refresh picker's change handling). May throw OravineError, handled
    // as for SetValue.
    virtual void KeyLoaded(SettingKey key) = 0;

    // A key that could not be decoded, unprotected or applied; shown as an error
    // (a box in the window, a line without one). Loading continues afterwards. Never contains a
    // password.
    virtual void ReportError(const QString &message) = 0;
};
