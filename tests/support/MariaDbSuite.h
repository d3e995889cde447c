#pragma once

#include "MariaDbServer.h"

#include <QString>
#include <gtest/gtest.h>

// A fixture whose tests share one MariaDB server, started once for the suite
// (a start takes seconds); each test begins without the `radio` database.
class MariaDbSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_db = new MariaDbServer;
        QString error;
        if (!s_db->Start(&error))
            s_dbError = error;
    }
    static void TearDownTestSuite() {
        delete s_db;
        s_db = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_dbError.isEmpty()) << s_dbError.toStdString();
        s_db->ExecOrFail(QStringLiteral("DROP DATABASE IF EXISTS `radio`"));
    }

    static inline MariaDbServer *s_db = nullptr;
    static inline QString s_dbError;
};
