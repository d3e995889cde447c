#pragma once

#include "SettingsKeys.h"

#include <QString>
#include <QVariant>

// What the settings file needs of the window: read a control's value, set it, and
// hear about each key as it is loaded. The window implements this; the settings
// file never touches a control itself. QVariant types per key: see SettingType.
class SettingsAccess {
public:
    virtual ~SettingsAccess() = default;

    // The value the control or field holds now (used by saving, and by loading to
    // remember what a control held after a key failed to decode).
    virtual QVariant Value(SettingKey key) const = 0;

    // Gives a loaded value to its control as if the user had made the change: the
    // control's change handling runs only when the value really differs. May throw
    // OravineError (a change handler's failure); loading reports it through
    // ReportError and goes on with the next key.
    virtual void SetValue(SettingKey key, const QVariant &value) = 0;

    // Called after each key in load order, whether or not the file held a value for
    // it (ShoutcastDelay: set the Shoutcast timer from the field; RefreshInterval:
    // run the refresh picker's change handling). May throw OravineError, handled
    // as for SetValue.
    virtual void KeyLoaded(SettingKey key) = 0;

    // A key that could not be decoded, unprotected or applied; the window shows the
    // text in an error box. Loading continues afterwards. Never contains a password.
    virtual void ReportError(const QString &message) = 0;
};
