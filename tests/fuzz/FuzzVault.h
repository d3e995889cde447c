#pragma once

#include "PasswordVault.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <sodium.h>

#include <cstdlib>

// The vault with a fixed key, so protected passwords in the seeds are real ones
// and the fuzzer damages them from there.
inline PasswordVault &FuzzVault() {
    static QTemporaryDir dir;
    static PasswordVault *vault = [] {
        QFile key(dir.filePath(QStringLiteral("settings.key")));
        if (!key.open(QIODevice::WriteOnly))
            std::abort();
        key.write(QByteArray(crypto_secretbox_KEYBYTES, '\x5A'));
        key.close();
        return new PasswordVault(dir.path());
    }();
    return *vault;
}
