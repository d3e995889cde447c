#pragma once

#include <QString>

// Where Settings.ini lives when no --settings is given: beside the executable
// when its folder is writable (a copied or self-built program); otherwise, as
// for an installed program, $XDG_CONFIG_HOME/oravine/Settings.ini (default
// ~/.config/oravine/). A folder under /usr counts as installed even for root.
QString DefaultSettingsPath();

// The same for a program in `folder`.
QString SettingsPathFor(const QString &folder);

// Makes the folder of `settingsPath`, so the lock and the first save have a place.
void MakeSettingsFolder(const QString &settingsPath);
