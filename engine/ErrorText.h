#pragma once

#include <QString>

// The text the general error handling shows: the message, with a full stop
// appended when its last character ranks above '.' in character code.
QString ErrorBoxText(const QString &message);
