/*
 * Writes each line to standard error as UTF-8 with a newline, flushed immediately.
 */
#include "ConsoleEcho.h"

#include <cstdio>

void EchoToConsole(const QString &line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
