// The song database worker against a real MariaDB server started for this run:
// structure, statements, messages and errors of each save and test.
#include "DataBaseTestSupport.h"
#include "LoopbackPort.h"
#include "MariaDbSuite.h"

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace Qt::StringLiterals;

namespace {

// The worker's messages for connecting, checking the structure and saving one row. A save on a
// worker that already knows the structure reports kTry then kSaved with no kCheck between them.
const QString kTry = QStringLiteral("Try connect to DataBase Server");
const QString kCheck = QStringLiteral("Try Check DB structure");
const QString kSaved = QStringLiteral("Record saved to DB");

// Each test works in a database name of its own on the one server, s_db, so tables and rows made
// by one test are not seen by another.
class DataBaseWorkerTest : public MariaDbSuite {
protected:
    // A worker on the loopback server, over a queue folder of its own, that
    // records every message it reports.
    std::unique_ptr<RecordedWorker> MakeWorker(const QString &dataBase,
                                               const char *user = MariaDbServer::FullUser,
                                               const char *password = MariaDbServer::FullPassword) {
        WorkerSettings settings;
        settings.dataBase = dataBase;
        settings.user = QString::fromLatin1(user);
        settings.password = QString::fromLatin1(password);
        // The port comes from s_db so the worker reaches the server started for this run.
        settings.port = s_db->Port();
        // Held by pointer so a test can destroy the worker at a chosen point, as the first test
        // does before it counts Qt's connection names.
        return std::make_unique<RecordedWorker>(settings);
    }

    // One string per column, in table order, with name, type and nullability joined by tabs, for
    // example "date\tdate\tNO". The name is passed as a string value through Literal, because
    // table_schema is compared as data and is not an identifier.
    QStringList Columns(const QString &dataBase) {
        return s_db->ExecOrFail(
            QStringLiteral("SELECT column_name, column_type, is_nullable FROM "
                           "information_schema.columns WHERE table_schema = %1 AND "
                           "table_name = 'playlist' ORDER BY ordinal_position")
                .arg(Literal(dataBase)));
    }

    // The last field is 1 or 0, so a test can tell a NULL title from an empty one. The database
    // name is an identifier here, so it goes through Quoted.
    QStringList Rows(const QString &dataBase) {
        return s_db->ExecOrFail(
            QStringLiteral("SELECT date, hour, artist, title, title IS NULL FROM %1.playlist")
                .arg(Quoted(dataBase)));
    }

    // Sessions of the test accounts still open on the server; a closed client
    // connection may take a moment to leave the process list.
    int OpenSessions() {
        // Polls every 20 ms for up to 3000 ms. A nonzero result means sessions of the test
        // accounts were still open when the deadline ran out.
        const QDeadlineTimer deadline(3000);
        int count = 0;
        do {
            count = s_db
                        ->ExecOrFail(QStringLiteral(
                            "SELECT COUNT(*) FROM information_schema.processlist WHERE user IN "
                            "('oravine', 'noalter')"))
                        .value(0)
                        .toInt();
            // Stops as soon as the server lists no session of either account, so a passing test
            // does not wait the full three seconds.
            if (count == 0)
                break;
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        return count;
    }
};

// fresh_db does not exist before this save, so the first save has to create the database and the
// table as well as the row.
TEST_F(DataBaseWorkerTest, FirstSaveCreatesDatabaseAndTableInUtf8mb4AndClosesTheConnection) {
    auto worker = MakeWorker(QStringLiteral("fresh_db"));
    ASSERT_TRUE(worker->Save(QStringLiteral("Abba"), QStringLiteral("Waterloo")));
    EXPECT_THAT(worker->messages, ElementsAre(kTry, kCheck, kSaved));

    // Four columns, all NOT NULL, in this order. Tables the worker finds already made can end up
    // different, as ExistingTableTest shows.
    EXPECT_THAT(Columns(QStringLiteral("fresh_db")),
                ElementsAre(u"date\tdate\tNO"_s, u"hour\ttime\tNO"_s, u"artist\ttext\tNO"_s,
                            u"title\ttext\tNO"_s));
    EXPECT_THAT(s_db->ExecOrFail(QStringLiteral(
                    "SELECT engine, table_collation FROM information_schema.tables WHERE "
                    "table_schema = 'fresh_db' AND table_name = 'playlist'")),
                ElementsAre(u"InnoDB\tutf8mb4_unicode_ci"_s));
    EXPECT_THAT(s_db->ExecOrFail(
                    QStringLiteral("SELECT default_character_set_name, default_collation_name FROM "
                                   "information_schema.schemata WHERE schema_name = 'fresh_db'")),
                ElementsAre(u"utf8mb4\tutf8mb4_unicode_ci"_s));
    // A count of zero means the created table carries no index at all.
    EXPECT_THAT(s_db->ExecOrFail(QStringLiteral(
                    "SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema = "
                    "'fresh_db'")),
                ElementsAre(u"0"_s));
    const QStringList rows = Rows(QStringLiteral("fresh_db"));
    ASSERT_EQ(rows.size(), 1);
    // Date and hour come from the real clock here, so only the end of the row is compared. The
    // final 0 shows the title was not stored as NULL.
    EXPECT_THAT(rows[0].toStdString(), ::testing::EndsWith("\tAbba\tWaterloo\t0"));
    // The connection is closed once the save is done, not kept open for the next save.
    EXPECT_EQ(OpenSessions(), 0);
    EXPECT_EQ(worker->worker->WaitingRows(), 0);

    // Each worker has connections of its own, all removed with it.
    auto second = MakeWorker(QStringLiteral("fresh_db"));
    // The second worker reports kCheck again on the existing database, because a worker only knows
    // the structure once it has checked it itself.
    ASSERT_TRUE(second->Save(QStringLiteral("Abba"), QStringLiteral("SOS")));
    EXPECT_THAT(second->messages, ElementsAre(kTry, kCheck, kSaved));
    // Destroying both workers leaves Qt with no connection names, so each worker removes every
    // connection it added.
    worker.reset();
    second.reset();
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

// Once the structure is known, a save is a connect, one insert and a disconnect;
// a table dropped behind the worker's back keeps the rows waiting until Test()
// makes it again.
TEST_F(DataBaseWorkerTest, LaterSavesOnlyInsertUntilTestChecksAgain) {
    auto worker = MakeWorker(QStringLiteral("repeat_db"));
    // This first save makes the structure known, so the logged save that follows skips the check.
    ASSERT_TRUE(worker->Save(QStringLiteral("Abba"), QStringLiteral("SOS")));

    // Routes the server's general log to a table and empties it, so the query below sees only the
    // statements of the next save.
    s_db->ExecOrFail(QStringLiteral("SET GLOBAL log_output = 'TABLE'; "
                                    "SET GLOBAL general_log = 1; TRUNCATE mysql.general_log"));
    worker->messages.clear();
    ASSERT_TRUE(worker->Save(QStringLiteral("Abba"), QStringLiteral("SOS")));
    // Restricted to the full account's sessions. Connect, Quit and Close stmt entries are left
    // out, and carriage returns are turned into spaces so each statement stays on one line.
    const QStringList statements = s_db->ExecOrFail(QStringLiteral(
        "SELECT command_type, REPLACE(CONVERT(argument USING utf8mb4), '\\r', ' ') FROM "
        "mysql.general_log WHERE user_host LIKE 'oravine%' AND command_type NOT IN "
        "('Connect', 'Quit', 'Close stmt')"));
    // Logging is switched off before the checks, so the statements of later tests are not logged.
    s_db->ExecOrFail(QStringLiteral("SET GLOBAL general_log = 0"));

    EXPECT_THAT(worker->messages, ElementsAre(kTry, kSaved));
    // Besides Qt's own probe on connecting, the insert is all that reaches the
    // server: no transaction around a single row.
    int inserts = 0;
    for (const QString &statement : statements) {
        EXPECT_THAT(statement.toStdString(), Not(HasSubstr("information_schema")));
        EXPECT_THAT(statement.toStdString(), Not(HasSubstr("CREATE")));
        EXPECT_THAT(statement.toStdString(), Not(HasSubstr("ALTER")));
        EXPECT_THAT(statement.toStdString(), Not(HasSubstr("USE")));
        EXPECT_THAT(statement.toStdString(), Not(HasSubstr("BEGIN")));
        EXPECT_THAT(statement.toStdString(), Not(HasSubstr("COMMIT")));
        // "Execute" is the command type of a prepared statement, so this counts the single insert
        // that was sent through a bound statement.
        if (statement.startsWith(u"Execute\tINSERT INTO `repeat_db`.playlist"_s))
            ++inserts;
    }
    EXPECT_EQ(inserts, 1) << statements.join(u'\n').toStdString();
    EXPECT_THAT(Rows(QStringLiteral("repeat_db")), ::testing::SizeIs(2));

    // Drops the table behind the worker, which still believes the structure is known and so goes
    // straight to the insert.
    s_db->ExecOrFail(QStringLiteral("DROP TABLE repeat_db.playlist"));
    worker->messages.clear();
    // A fixed clock, so the row that waits here can be matched exactly once it has been sent.
    worker->worker->SetClock([] { return QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0)); });
    // Three messages: kTry, the server's error about the missing table, and the line saying one
    // row waits.
    EXPECT_FALSE(worker->Save(QStringLiteral("Abba"), QStringLiteral("Waterloo")));
    ASSERT_EQ(worker->messages.size(), 3);
    EXPECT_THAT(worker->messages[1].toStdString(), HasSubstr("doesn't exist"));
    EXPECT_EQ(worker->messages[2], WaitingLine(1));
    EXPECT_EQ(worker->worker->WaitingRows(), 1);

    // The test makes the table again and has the waiting row sent, with the
    // time it was saved at.
    worker->messages.clear();
    // Test returns once the table is made and reports no save line. WaitForAttempts then lets the
    // waiting row be sent before the rows are read.
    ASSERT_TRUE(worker->worker->Test());
    EXPECT_THAT(worker->messages, ElementsAre(u"Start test"_s, kTry, kCheck));
    ASSERT_TRUE(worker->WaitForAttempts());
    // Only the waiting row is present, because the two earlier rows went with the dropped table.
    // It carries 2024-05-01 10:00:00, the clock reading taken when it was saved, not the time it
    // was sent.
    EXPECT_THAT(Rows(QStringLiteral("repeat_db")),
                ElementsAre(u"2024-05-01\t10:00:00\tAbba\tWaterloo\t0"_s));
    worker->messages.clear();
    // After Test has checked, a save goes back to kTry then kSaved.
    ASSERT_TRUE(worker->Save(QStringLiteral("Abba"), QStringLiteral("SOS")));
    EXPECT_THAT(worker->messages, ElementsAre(kTry, kSaved));
    EXPECT_EQ(OpenSessions(), 0);
}

// A playlist table that exists before the worker's first save, with the columns each case expects
// once the check has run.
struct ExistingTableCase {
    const char *name;
    const char *columns;    // definition of the table found on the server
    QStringList afterCheck; // its columns after the first save
};

// Lets gtest show a case by its name instead of by its raw bytes.
void PrintTo(const ExistingTableCase &c, std::ostream *os) {
    *os << c.name;
}

class ExistingTableTest : public DataBaseWorkerTest,
                          public ::testing::WithParamInterface<ExistingTableCase> {};

TEST_P(ExistingTableTest, MissingColumnsAreAddedAndPresentOnesKept) {
    // For example existing_notitle. Case names are plain words, so the unquoted CREATE statements
    // below accept them.
    const QString db = QStringLiteral("existing_%1").arg(QString::fromLatin1(GetParam().name));
    s_db->ExecOrFail(QStringLiteral("CREATE DATABASE %1; CREATE TABLE %1.playlist (%2)")
                         .arg(db, QString::fromLatin1(GetParam().columns)));
    auto worker = MakeWorker(db);
    // A null title, and then a null artist with an empty title, check that missing texts are
    // stored as empty strings.
    ASSERT_TRUE(worker->Save(QStringLiteral("Queen"), QString()));
    ASSERT_TRUE(worker->Save(QString(), QStringLiteral("")));
    // notitle gets a title column added as nullable text, unlike the NOT NULL column of a freshly
    // created table. othercase matches its columns whatever their letter case, keeps extra, and
    // adds nothing.
    EXPECT_EQ(Columns(db), GetParam().afterCheck);
    // Empty texts are stored as empty strings even where the column takes NULL.
    EXPECT_EQ(s_db->ExecOrFail(QStringLiteral("SELECT artist, title = '', title IS NULL "
                                              "FROM %1.playlist ORDER BY artist DESC")
                                   .arg(db)),
              (QStringList{u"Queen\t1\t0"_s, u"\t1\t0"_s}));
}

// The lambda names each instance after its case, for example
// Tables/ExistingTableTest.MissingColumnsAreAddedAndPresentOnesKept/notitle.
INSTANTIATE_TEST_SUITE_P(
    Tables, ExistingTableTest,
    ::testing::Values(
        ExistingTableCase{"notitle",
                          "date DATE NOT NULL, hour TIME NOT NULL, artist TEXT NOT NULL",
                          {u"date\tdate\tNO"_s, u"hour\ttime\tNO"_s, u"artist\ttext\tNO"_s,
                           u"title\ttext\tYES"_s}},
        ExistingTableCase{"othercase",
                          "`Date` DATE NOT NULL, `HOUR` TIME NOT NULL, extra INT NULL, "
                          "Artist TEXT NOT NULL, `TITLE` TEXT NULL",
                          {u"Date\tdate\tNO"_s, u"HOUR\ttime\tNO"_s, u"extra\tint(11)\tYES"_s,
                           u"Artist\ttext\tNO"_s, u"TITLE\ttext\tYES"_s}}),
    [](const auto &info) { return std::string(info.param.name); });

// A failure retrying cannot mend says why at every attempt, and the rows wait.
TEST_F(DataBaseWorkerTest, RefusedAlterFailsWithTheServersMessageAndTheRowsWait) {
    // The table has only a date column, so the check has to ALTER it, and the noalter account is
    // not allowed to.
    s_db->ExecOrFail(QStringLiteral(
        "CREATE DATABASE noalter_db; CREATE TABLE noalter_db.playlist (date DATE NOT NULL)"));
    auto worker = MakeWorker(QStringLiteral("noalter_db"), MariaDbServer::NoAlterUser,
                             MariaDbServer::NoAlterPassword);

    EXPECT_FALSE(worker->Save(QStringLiteral("Abba"), QStringLiteral("SOS")));
    // Reading LastError clears it: the second call at the next line returns empty.
    const QString error = worker->worker->LastError();
    EXPECT_THAT(error.toStdString(), HasSubstr("ALTER command denied"));
    EXPECT_TRUE(worker->worker->LastError().isEmpty());
    // The error shown in the messages is the same text that LastError returned, followed by the
    // waiting count of 1.
    EXPECT_THAT(worker->messages, ElementsAre(kTry, kCheck, error, WaitingLine(1)));
    EXPECT_THAT(Columns(QStringLiteral("noalter_db")), ElementsAre(u"date\tdate\tNO"_s));

    // A failed check is repeated in full by the next save.
    worker->messages.clear();
    // A failed check leaves the structure unknown, so this save checks again and fails the same
    // way. The count of waiting rows rises to 2.
    EXPECT_FALSE(worker->Save(QStringLiteral("Abba"), QStringLiteral("SOS")));
    EXPECT_THAT(worker->messages, ElementsAre(kTry, kCheck, error, WaitingLine(2)));
    EXPECT_EQ(s_db->ExecOrFail(QStringLiteral("SELECT COUNT(*) FROM noalter_db.playlist")),
              QStringList{u"0"_s});
    EXPECT_EQ(OpenSessions(), 0);

    // Once mended, both rows go in one transaction.
    s_db->ExecOrFail(QStringLiteral("GRANT ALTER ON noalter_db.* TO 'noalter'@'%'"));
    worker->messages.clear();
    ASSERT_TRUE(worker->Save(QStringLiteral("Abba"), QStringLiteral("Fernando")))
        << worker->messages.join(u'\n').toStdString();
    EXPECT_THAT(worker->messages,
                ElementsAre(kTry, kCheck, u"3 records saved to DB"_s, WaitingLine(0)));
    EXPECT_EQ(s_db->ExecOrFail(QStringLiteral("SELECT title FROM noalter_db.playlist")),
              (QStringList{u"SOS"_s, u"SOS"_s, u"Fernando"_s}));
    // Takes the grant back so the account is as it was for any later test on this server.
    s_db->ExecOrFail(QStringLiteral("REVOKE ALTER ON noalter_db.* FROM 'noalter'@'%'"));
}

TEST_F(DataBaseWorkerTest, DataBaseNameWithQuotesIsUsedAsThatName) {
    // A backtick, a quote, a colon-prefixed word and a question mark, which must neither end the
    // quoted identifier nor be read as Qt SQL placeholders. The saved texts carry the same kinds
    // of character.
    const QString db = QStringLiteral("odd`name 'x :title ?");
    auto worker = MakeWorker(db);
    // Test on a database that does not exist creates it, so the save that follows finds it there.
    ASSERT_TRUE(worker->worker->Test()) << worker->worker->LastError().toStdString();
    ASSERT_TRUE(worker->Save(QStringLiteral("O'Connor"), QStringLiteral("`:artist?")));
    // Exactly one schema starting with "odd" exists, and it has this name unchanged.
    EXPECT_EQ(s_db->ExecOrFail(QStringLiteral("SELECT schema_name FROM "
                                              "information_schema.schemata WHERE "
                                              "schema_name LIKE 'odd%'")),
              QStringList{db});
    EXPECT_EQ(
        s_db->ExecOrFail(QStringLiteral("SELECT artist, title FROM %1.playlist").arg(Quoted(db))),
        QStringList{u"O'Connor\t`:artist?"_s});
    worker->messages.clear();
    // A second Test reports kCheck again: Test checks the structure each time, even when it is
    // already known.
    ASSERT_TRUE(worker->worker->Test());
    EXPECT_THAT(worker->messages, ElementsAre(u"Start test"_s, kTry, kCheck));
}

TEST_F(DataBaseWorkerTest, TestCreatesWhatIsMissingAndInsertsNothing) {
    auto worker = MakeWorker(QStringLiteral("tested_db"));
    ASSERT_TRUE(worker->worker->Test());
    // One Test is enough to create all four columns.
    EXPECT_THAT(Columns(QStringLiteral("tested_db")), ::testing::SizeIs(4));
    ASSERT_TRUE(worker->worker->Test());
    EXPECT_THAT(worker->messages,
                ElementsAre(u"Start test"_s, kTry, kCheck, u"Start test"_s, kTry, kCheck));
    // Two Tests leave the table empty, so Test never inserts a row.
    EXPECT_THAT(Rows(QStringLiteral("tested_db")), IsEmpty());
    EXPECT_EQ(OpenSessions(), 0);
}

// Settings changed after a successful check reach the connection on the next
// save; a row that waited for the right settings goes where they point.
TEST_F(DataBaseWorkerTest, ChangedSettingsAreUsedAndCheckedAgain) {
    auto worker = MakeWorker(QStringLiteral("first_db"));
    ASSERT_TRUE(worker->Save(QStringLiteral("A"), QStringLiteral("B")));

    worker->messages.clear();
    // A wrong password aims the worker at second_db. The save that follows first reports that the
    // parameters changed, then fails to log in.
    worker->worker->SetConnectionParams(s_db->Host(), QStringLiteral("second_db"),
                                        QString::fromLatin1(MariaDbServer::FullUser),
                                        QStringLiteral("wrong password"), s_db->Port());
    EXPECT_FALSE(worker->Save(QStringLiteral("A"), QStringLiteral("B")));
    // Four messages: the change note, kTry, the server's access denial, and one waiting row.
    ASSERT_EQ(worker->messages.size(), 4) << worker->messages.join(u'\n').toStdString();
    EXPECT_EQ(worker->messages[0], u"Connection parameter is changed"_s);
    EXPECT_EQ(worker->messages[1], kTry);
    EXPECT_THAT(worker->messages[2].toStdString(), HasSubstr("Access denied"));
    EXPECT_EQ(worker->messages[3], WaitingLine(1));

    worker->messages.clear();
    // With the right password the save checks second_db again and sends the waiting A/B row
    // together with C/D, so it reports 2 records.
    worker->worker->SetConnectionParams(
        s_db->Host(), QStringLiteral("second_db"), QString::fromLatin1(MariaDbServer::FullUser),
        QString::fromLatin1(MariaDbServer::FullPassword), s_db->Port());
    ASSERT_TRUE(worker->Save(QStringLiteral("C"), QStringLiteral("D")));
    EXPECT_THAT(worker->messages, ElementsAre(u"Connection parameter is changed"_s, kTry, kCheck,
                                              u"2 records saved to DB"_s, WaitingLine(0)));
    EXPECT_THAT(Rows(QStringLiteral("second_db")), ::testing::SizeIs(2));
    // first_db keeps only its one row from before the change.
    EXPECT_THAT(Rows(QStringLiteral("first_db")), ::testing::SizeIs(1));
}

struct ConnectFailureCase {
    const char *name;
    const char *user;
    const char *password;
    // When true, the port is replaced by a loopback port that has no listener.
    bool closedPort;
    // A substring the reported error must contain.
    const char *expected;
};

void PrintTo(const ConnectFailureCase &c, std::ostream *os) {
    *os << c.name;
}

class ConnectFailureTest : public DataBaseWorkerTest,
                           public ::testing::WithParamInterface<ConnectFailureCase> {};

TEST_P(ConnectFailureTest, ReportsTheTryThenTheErrorAndNothingElse) {
    const ConnectFailureCase &c = GetParam();
    WorkerSettings settings;
    settings.dataBase = QStringLiteral("never_db");
    settings.user = QString::fromLatin1(c.user);
    settings.password = QString::fromLatin1(c.password);
    settings.port = s_db->Port();
    if (c.closedPort) {
        // The test stops if this yields 0 rather than trying to connect to port 0.
        settings.port = FreeLoopbackPort();
        ASSERT_NE(settings.port, 0);
    }
    // Held by value here. worker-> at the end reaches the underlying worker through
    // RecordedWorker's operator->.
    RecordedWorker worker(settings);
    EXPECT_FALSE(worker.Save(QStringLiteral("A"), QStringLiteral("B")));
    ASSERT_EQ(worker.messages.size(), 3);
    EXPECT_EQ(worker.messages[0], kTry);
    EXPECT_THAT(worker.messages[1].toStdString(), HasSubstr(c.expected));
    // The client library names the host only; a connection that failed names
    // the port it was tried on too, a refused login (the server answered) not.
    const std::string where =
        QStringLiteral(" (server 127.0.0.1:%1)").arg(settings.port).toStdString();
    if (c.closedPort)
        EXPECT_THAT(worker.messages[1].toStdString(), ::testing::EndsWith(where));
    else
        EXPECT_THAT(worker.messages[1].toStdString(), Not(HasSubstr(where)));
    // The password never shows in an error text, even where it equals the user name.
    EXPECT_THAT(worker.messages[1].toStdString(), Not(HasSubstr(c.password)));
    // Rows still wait after a connection failure; here the count is 1.
    EXPECT_EQ(worker.messages[2], WaitingLine(1));
    // LastError holds the same text as the reported error line.
    EXPECT_EQ(worker->LastError(), worker.messages[1]);
    // The failure comes before any structure step, so never_db is not created.
    EXPECT_THAT(s_db->ExecOrFail(QStringLiteral(
                    "SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = "
                    "'never_db'")),
                ElementsAre(u"0"_s));
}

// With the user and password both "oravine", the expected denial shows asterisks in place of the
// user name, so the password cannot show through it.
INSTANTIATE_TEST_SUITE_P(
    Failures, ConnectFailureTest,
    ::testing::Values(ConnectFailureCase{"closed_port", "oravine", "Full-Pass_7q", true,
                                         "Can't connect"},
                      ConnectFailureCase{"password_is_user_name", "oravine", "oravine", false,
                                         "Access denied for user '*****'"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DataBaseWorkerTest, DateAndTimeComeFromOneClockReading) {
    auto worker = MakeWorker(QStringLiteral("midnight_db"));
    // A leap day 100 ms before midnight. Date and time come from one reading, so the row cannot
    // take the date from one reading and the time from a later one past midnight.
    worker->worker->SetClock([] { return QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 900)); });
    ASSERT_TRUE(worker->Save(QStringLiteral("A"), QStringLiteral("B")));
    // The fraction of a second is dropped, which leaves 23:59:59.
    EXPECT_EQ(s_db->ExecOrFail(QStringLiteral("SELECT date, hour FROM midnight_db.playlist")),
              QStringList{u"2024-02-29\t23:59:59"_s});
}

TEST_F(DataBaseWorkerTest, EmptyDataBaseNameFailsWithTheServersMessage) {
    // With an empty name the worker still connects, and the server rejects the database name.
    auto worker = MakeWorker(QString());
    EXPECT_FALSE(worker->Save(QStringLiteral("A"), QStringLiteral("B")));
    EXPECT_THAT(worker->worker->LastError().toStdString(), HasSubstr("Incorrect database name"));
}

} // namespace
