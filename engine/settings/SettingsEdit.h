#pragma once

#include "SettingsKeys.h"

#include <QString>
#include <QVariant>

#include <optional>

// The settings as a shell names and types them: "Section/Key" as the file
// spells it, values in the forms an admin writes, refused where the window's
// controls would not take them. The value a key gets is the one its control
// would hand the store, so a file saved afterwards is the window's, byte for
// byte.

// "Section/Key", as Settings.ini spells them ("Skins/Skin Name").
QString SettingPathName(SettingKey key);

// The key named exactly so (case as in the file); nothing for any other name.
std::optional<SettingKey> FindSettingKey(const QString &name);

// The key name nearest a mistyped one ("FTP/User" -> "FTP/UserName"), or an
// empty text when none is near enough to be meant.
QString ClosestSettingName(const QString &name);

// The value `text` gives a key, or why it does not: what is allowed, in a
// few words ("a port number from 1 to 65535"). Passwords have no text form
// here; they are refused with a pointer to --set-password.
struct SettingInput {
    std::optional<QVariant> value;
    QString refusal;
};
SettingInput ParseSettingText(SettingKey key, const QString &text);

// A value as --get prints it: the form ParseSettingText reads back (times as
// mm:ss, booleans as 0/1, memos as their whole text). Passwords: "(set)" or
// "(empty)", never the password.
QString SettingText(SettingKey key, const QVariant &value);

// What a key takes, in a few words, and what it means; for the refusals and
// for the table of keys in the README.
QString AllowedSettingValues(SettingKey key);
QString SettingMeaning(SettingKey key);

// The default as --get would print it; empty for keys without one.
QString SettingDefaultText(SettingKey key);

// The Markdown table of every key (section, key, default, allowed values,
// meaning) in load order, ending with a line break.
QString SettingsMarkdownTable();
