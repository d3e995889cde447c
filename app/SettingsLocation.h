#pragma once

#include <QString>

// Settings.ini in the folder of the executable.
QString DefaultSettingsPath();
