#pragma once

// File helpers shared by the tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

// The file's bytes; empty when it cannot be read.
inline QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file's text, read as UTF-8.
inline QString ReadText(const QString &path) {
    return QString::fromUtf8(ReadAll(path));
}

// Makes the file hold exactly `bytes`; the test fails when it cannot be written.
inline void WriteAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

// The bytes of `text` as a UTF-16LE file: the byte-order mark FF FE, then each
// code unit low byte first.
inline QByteArray Utf16Le(const QString &text) {
    QByteArray bytes("\xFF\xFE");
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}
