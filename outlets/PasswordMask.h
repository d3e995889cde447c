#pragma once

#include <QString>

// `text` with every occurrence of `password` replaced by "*****", for error
// texts that reach message boxes and logs. An empty password changes nothing.
QString MaskPassword(const QString &text, const QString &password);
