#include "PasswordMask.h"

QString MaskPassword(const QString &text, const QString &password) {
    QString masked = text;
    if (!password.isEmpty())
        masked.replace(password, QStringLiteral("*****"));
    return masked;
}
