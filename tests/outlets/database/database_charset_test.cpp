// Rows in every script on a server whose default character set is latin1: the
// table Oravine makes holds them; a latin1 table made by someone else is kept,
// and a row it cannot hold waits with advice on converting it.
#include "DataBaseTestSupport.h"
#include "MariaDbSuite.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace Qt::StringLiterals;

namespace {

class CharacterSetTest : public MariaDbSuite {
protected:
    QString CharacterSet() const override { return u"latin1"_s; }

    std::unique_ptr<RecordedWorker> MakeWorker(const QString &dataBase) {
        WorkerSettings settings;
        settings.dataBase = dataBase;
        settings.port = s_db->Port();
        return std::make_unique<RecordedWorker>(settings);
    }
};

const QStringList kScripts{u"Кино\tГруппа крови"_s, u"坂本九\t上を向いて歩こう"_s,
                           u"Daft Punk 🤖\tOne More Time 🎶"_s, u"Sigur Rós\tHoppípolla"_s};

TEST_F(CharacterSetTest, ATableOravineMakesHoldsEveryScript) {
    ASSERT_EQ(s_db->ExecOrFail(u"SELECT @@character_set_server"_s), QStringList{u"latin1"_s});
    // Also in a database that was already there with the server's latin1.
    for (const QString &db : {u"made_db"_s, u"given_db"_s}) {
        if (db == u"given_db"_s)
            s_db->ExecOrFail(u"CREATE DATABASE given_db"_s);
        auto worker = MakeWorker(db);
        for (const QString &song : kScripts) {
            const QStringList fields = song.split(u'\t');
            ASSERT_TRUE(worker->Save(fields[0], fields[1]))
                << worker->messages.join(u'\n').toStdString();
        }
        EXPECT_EQ(s_db->ExecOrFail(u"SELECT artist, title FROM %1.playlist"_s.arg(db)), kScripts);
        EXPECT_EQ(s_db->ExecOrFail(u"SELECT table_collation FROM information_schema.tables "
                                   "WHERE table_schema = '%1'"_s.arg(db)),
                  QStringList{u"utf8mb4_unicode_ci"_s});
    }
}

TEST_F(CharacterSetTest, ALatin1TableIsKeptAndARowItCannotHoldWaitsWithAdvice) {
    s_db->ExecOrFail(u"CREATE DATABASE old_db; CREATE TABLE old_db.playlist (date DATE NOT "
                     "NULL, hour TIME NOT NULL, artist TEXT NOT NULL, title TEXT NOT NULL) "
                     "DEFAULT CHARSET=latin1"_s);
    auto worker = MakeWorker(u"old_db"_s);
    // What latin1 can hold is stored as before.
    ASSERT_TRUE(worker->Save(u"Sigur Rós"_s, u"Hoppípolla"_s));

    worker->messages.clear();
    EXPECT_FALSE(worker->Save(u"Кино"_s, u"Группа крови"_s));
    const QString advice = (*worker)->LastError();
    EXPECT_THAT(advice.toStdString(),
                HasSubstr("The table `old_db`.playlist cannot hold this row"));
    EXPECT_THAT(advice.toStdString(), HasSubstr("its column artist uses latin1, column title "
                                                "uses latin1"));
    EXPECT_THAT(advice.toStdString(),
                HasSubstr("ALTER TABLE `old_db`.playlist CONVERT TO CHARACTER SET utf8mb4 "
                          "COLLATE utf8mb4_unicode_ci"));
    EXPECT_THAT(worker->messages,
                ElementsAre(u"Try connect to DataBase Server"_s, advice, WaitingLine(1)));
    // The rows behind it wait too, so the order holds.
    EXPECT_FALSE(worker->Save(u"Abba"_s, u"SOS"_s));
    EXPECT_EQ((*worker)->WaitingRows(), 2);
    EXPECT_EQ(s_db->ExecOrFail(u"SELECT COUNT(*) FROM old_db.playlist"_s), QStringList{u"1"_s});

    // The table is kept as it was; converted by its owner, it takes them all.
    EXPECT_THAT(s_db->ExecOrFail(u"SELECT table_collation FROM information_schema.tables "
                                 "WHERE table_schema = 'old_db'"_s),
                ElementsAre(u"latin1_swedish_ci"_s));
    s_db->ExecOrFail(u"ALTER TABLE old_db.playlist CONVERT TO CHARACTER SET utf8mb4 COLLATE "
                     "utf8mb4_unicode_ci"_s);
    ASSERT_TRUE(worker->Save(u"Toto"_s, u"Africa"_s));
    EXPECT_THAT(worker->messages, Contains(u"3 records saved to DB"_s));
    EXPECT_EQ(s_db->ExecOrFail(u"SELECT artist, title FROM old_db.playlist"_s),
              (QStringList{u"Sigur Rós\tHoppípolla"_s, u"Кино\tГруппа крови"_s, u"Abba\tSOS"_s,
                           u"Toto\tAfrica"_s}));
}

// After an outage the waiting rows go together. A table without transactions
// would store a later row's bad text adjusted (as '?') with a mere warning if
// they went as one statement, so there each row goes on its own and the refused
// one stops the rest.
TEST_F(CharacterSetTest, WaitingRowsForALatin1MyIsamTableAreRefusedNotGarbled) {
    s_db->ExecOrFail(u"CREATE DATABASE myisam_db; CREATE TABLE myisam_db.playlist (date "
                     "DATE NOT NULL, hour TIME NOT NULL, artist TEXT NOT NULL, title TEXT "
                     "NOT NULL) ENGINE=MyISAM DEFAULT CHARSET=latin1"_s);
    QTemporaryDir folder;
    {
        SongQueue queue(folder.filePath(QString::fromLatin1(SongQueue::FileName)));
        for (const QString &song :
             {u"Sigur Rós\tHoppípolla"_s, u"Кино\tГруппа крови"_s, u"Abba\tSOS"_s}) {
            const QStringList fields = song.split(u'\t');
            ASSERT_TRUE(
                queue.Append(SongRow{QDate(2024, 3, 1), QTime(20, 0), fields[0], fields[1]}));
        }
    }
    WorkerSettings settings;
    settings.dataBase = u"myisam_db"_s;
    settings.port = s_db->Port();
    settings.queueFolder = folder.path();
    RecordedWorker worker(settings);
    EXPECT_FALSE(worker.WaitForAttempts());
    EXPECT_THAT(worker->LastError().toStdString(), HasSubstr("CONVERT TO CHARACTER SET utf8mb4"));
    EXPECT_EQ(worker->WaitingRows(), 2);
    EXPECT_EQ(s_db->ExecOrFail(u"SELECT artist, title FROM myisam_db.playlist"_s),
              QStringList{u"Sigur Rós\tHoppípolla"_s});

    s_db->ExecOrFail(u"ALTER TABLE myisam_db.playlist CONVERT TO CHARACTER SET utf8mb4"_s);
    ASSERT_TRUE(worker->Test());
    ASSERT_TRUE(worker.WaitForAttempts()) << worker.messages.join(u'\n').toStdString();
    EXPECT_EQ(s_db->ExecOrFail(u"SELECT artist, title FROM myisam_db.playlist"_s),
              (QStringList{u"Sigur Rós\tHoppípolla"_s, u"Кино\tГруппа крови"_s, u"Abba\tSOS"_s}));
}

} // namespace
