#pragma once

#include "MariaDbServer.h"

#include <QString>
#include <gtest/gtest.h>

// The test program's MariaDB server with the given default character set:
// started at the first call (a start takes seconds), then shared by every test
// of the program, and stopped once the last test has run. Null, with the
// reason in *error, when it did not start; later calls give the same answer.
MariaDbServer *SharedMariaDb(QString *error,
                             const QString &characterSet = QStringLiteral("utf8mb4"));

// A fixture on the shared server; each test begins without the `radio` database.
class MariaDbSuite : public ::testing::Test {
protected:
    // The server's default character set; a suite that needs another says so.
    virtual QString CharacterSet() const { return QStringLiteral("utf8mb4"); }

    void SetUp() override {
        QString error;
        s_db = SharedMariaDb(&error, CharacterSet());
        ASSERT_NE(s_db, nullptr) << error.toStdString();
        s_db->ExecOrFail(QStringLiteral("DROP DATABASE IF EXISTS `radio`"));
    }

    static inline MariaDbServer *s_db = nullptr;
};
