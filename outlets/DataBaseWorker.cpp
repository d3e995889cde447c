#include "DataBaseWorker.h"

#include "PasswordMask.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace {

const QString kDriver = QStringLiteral("QMYSQL");

// A hung server must not freeze the window for good: the client library gives up
// on a connect after 10 s and on a read or write after 30 s.
const QString kConnectOptions = QStringLiteral(
    "MYSQL_OPT_CONNECT_TIMEOUT=10;MYSQL_OPT_READ_TIMEOUT=30;MYSQL_OPT_WRITE_TIMEOUT=30");

// The column definitions used when one of the four columns is missing, in the
// order they are checked.
struct ColumnDefinition {
    QLatin1StringView Name;
    QLatin1StringView Definition;
};
constexpr ColumnDefinition kColumns[] = {
    {QLatin1StringView("date"), QLatin1StringView("date DATE NOT NULL")},
    {QLatin1StringView("hour"), QLatin1StringView("hour TIME NOT NULL")},
    {QLatin1StringView("artist"), QLatin1StringView("artist TEXT NOT NULL")},
    {QLatin1StringView("title"), QLatin1StringView("title TEXT NULL")},
};

// An identifier in backticks with inner backticks doubled, so any name the user
// typed is taken as exactly that name and cannot change the statement.
QString QuoteIdentifier(const QString &name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('`'), QStringLiteral("``"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}

// The server's own wording when there is one, otherwise Qt's.
QString MessageOf(const QSqlError &error) {
    const QString server = error.databaseText().trimmed();
    if (!server.isEmpty())
        return server;
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Unknown database error") : text;
}

// A null QString binds as SQL NULL; the table keeps empty text instead.
QString NotNull(const QString &text) {
    return text.isNull() ? QStringLiteral("") : text;
}

QString NextConnectionName() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("TDataBaseWorker-%1").arg(++counter);
}

} // namespace

TDataBaseWorker::TDataBaseWorker(const QString &AServer, const QString &ADataBase,
                                 const QString &AUserName, const QString &APassword, int APort,
                                 TCallBack ACallBack)
    : FServer(AServer)
    , FDataBase(ADataBase)
    , FUserName(AUserName)
    , FPassword(APassword)
    , FPort(APort)
    , FCallBack(std::move(ACallBack))
    , FConnectionName(NextConnectionName())
    , FClock([] { return QDateTime::currentDateTime(); }) {
    if (QSqlDatabase::isDriverAvailable(kDriver)) {
        FConnection = QSqlDatabase::addDatabase(kDriver, FConnectionName);
        FConnection.setConnectOptions(kConnectOptions);
    }
    FStructureChecked = false;
}

TDataBaseWorker::~TDataBaseWorker() {
    FConnection.close();
    // The handle must be gone before the connection can be removed.
    const bool registered = FConnection.isValid();
    FConnection = QSqlDatabase();
    if (registered)
        QSqlDatabase::removeDatabase(FConnectionName);
}

void TDataBaseWorker::SetConnectionParams(const QString &AServer, const QString &ADataBase,
                                          const QString &AUserName, const QString &APassword,
                                          int APort) {
    Disconnect();
    FStructureChecked = false;
    FServer = AServer;
    FDataBase = ADataBase;
    FUserName = AUserName;
    FPassword = APassword;
    FPort = APort;
    DoCallBack(QStringLiteral("Connection parameter is changed"));
}

bool TDataBaseWorker::SaveCurrentSong(const QString &AArtist, const QString &ATitle) {
    const bool saved = Connect() && CheckStructure() && InsertSong(AArtist, ATitle);
    Disconnect();
    if (!saved)
        DoCallBack(FLastError);
    return saved;
}

bool TDataBaseWorker::Test() {
    DoCallBack(QStringLiteral("Start test"));
    Disconnect();
    FStructureChecked = false;
    const bool ok = Connect() && CheckStructure();
    Disconnect();
    if (!ok)
        DoCallBack(FLastError);
    return ok;
}

QString TDataBaseWorker::LastError() {
    QString error;
    error.swap(FLastError);
    return error;
}

void TDataBaseWorker::SetClock(TClock AClock) {
    FClock = std::move(AClock);
}

bool TDataBaseWorker::Connect() {
    if (FConnection.isOpen())
        return true;
    DoCallBack(QStringLiteral("Try connect to DataBase Server"));
    if (!FConnection.isValid()) {
        SetError(QStringLiteral("The MySQL database driver (QMYSQL) is not available"));
        return false;
    }
    if (!FStructureChecked) {
        FConnection.setHostName(FServer);
        FConnection.setUserName(FUserName);
        FConnection.setPassword(FPassword);
        FConnection.setDatabaseName(QString());
        FConnection.setPort(FPort);
    }
    if (!FConnection.open())
        SetError(MessageOf(FConnection.lastError()));
    return FConnection.isOpen();
}

void TDataBaseWorker::Disconnect() {
    FConnection.close();
}

bool TDataBaseWorker::CheckStructure() {
    if (FStructureChecked)
        return true;
    DoCallBack(QStringLiteral("Try Check DB structure"));

    QStringList schemas;
    if (!SelectForDataBase(QStringLiteral("SELECT SCHEMA_NAME FROM INFORMATION_SCHEMA.SCHEMATA"
                                          " WHERE SCHEMA_NAME = ?"),
                           schemas))
        return false;
    if (schemas.isEmpty() && !Run(QStringLiteral("CREATE DATABASE ") + QuotedDataBase()))
        return false;
    if (!Run(QStringLiteral("USE ") + QuotedDataBase()))
        return false;

    QStringList tables;
    if (!SelectForDataBase(QStringLiteral("SELECT table_name FROM information_schema.tables"
                                          " WHERE LOWER(table_schema) = LOWER(?)"
                                          " AND LOWER(table_name) = LOWER('playlist') LIMIT 1"),
                           tables))
        return false;

    FStructureChecked = tables.isEmpty() ? CreateTable() : CheckColumns();
    return FStructureChecked;
}

bool TDataBaseWorker::CreateTable() {
    return Run(QStringLiteral("CREATE TABLE ") + TableName() +
               QStringLiteral(" (\r"
                              "date DATE NOT NULL,\r"
                              "hour TIME NOT NULL,\r"
                              "artist TEXT NOT NULL,\r"
                              "title TEXT NOT NULL\r"
                              ") ENGINE=InnoDB"));
}

bool TDataBaseWorker::AddColumn(const QString &ADefinition) {
    return Run(QStringLiteral("ALTER TABLE ") + TableName() + QStringLiteral(" ADD COLUMN ") +
               ADefinition);
}

bool TDataBaseWorker::CheckColumns() {
    QStringList present;
    if (!SelectForDataBase(QStringLiteral("SELECT column_name FROM information_schema.columns"
                                          " WHERE LOWER(table_schema) = LOWER(?)"
                                          " AND LOWER(table_name) = LOWER('playlist')"),
                           present))
        return false;

    for (const ColumnDefinition &column : kColumns) {
        if (!present.contains(column.Name, Qt::CaseInsensitive) && !AddColumn(column.Definition))
            return false;
    }
    return true;
}

bool TDataBaseWorker::InsertSong(const QString &AArtist, const QString &ATitle) {
    // One clock reading for both columns, so a save at midnight cannot pair one
    // day's date with the next day's time. The TIME column keeps whole seconds;
    // the milliseconds are dropped here so a server that rounds cannot turn
    // 23:59:59.9 into 24:00:00.
    const QDateTime now = FClock();
    const QTime time = now.time();
    const QTime wholeSeconds(time.hour(), time.minute(), time.second());

    QSqlQuery query(FConnection);
    query.prepare(QStringLiteral("INSERT INTO ") + TableName() +
                  QStringLiteral(" (date, hour, artist, title)"
                                 " VALUES (:date, :hour, :artist, :title)"));
    query.bindValue(QStringLiteral(":date"), now.date());
    query.bindValue(QStringLiteral(":hour"), wholeSeconds);
    query.bindValue(QStringLiteral(":artist"), NotNull(AArtist));
    query.bindValue(QStringLiteral(":title"), NotNull(ATitle));
    if (!query.exec()) {
        SetError(MessageOf(query.lastError()));
        return false;
    }
    DoCallBack(QStringLiteral("Record saved to DB"));
    return true;
}

void TDataBaseWorker::DoCallBack(const QString &AMessage) {
    if (FCallBack)
        FCallBack(this, AMessage);
}

void TDataBaseWorker::SetError(const QString &AText) {
    // No driver is known to echo the password, but an error text ends up in
    // message boxes and logs, so it must never carry it.
    FLastError = MaskPassword(AText, FPassword);
}

bool TDataBaseWorker::SelectForDataBase(const QString &AQuery, QStringList &AValues) {
    QSqlQuery query(FConnection);
    query.setForwardOnly(true);
    query.prepare(AQuery);
    query.addBindValue(NotNull(FDataBase));
    if (!query.exec()) {
        SetError(MessageOf(query.lastError()));
        return false;
    }
    while (query.next())
        AValues.append(query.value(0).toString());
    return true;
}

bool TDataBaseWorker::Run(const QString &AStatement) {
    QSqlQuery query(FConnection);
    if (!query.exec(AStatement)) {
        SetError(MessageOf(query.lastError()));
        return false;
    }
    return true;
}

QString TDataBaseWorker::QuotedDataBase() const {
    return QuoteIdentifier(FDataBase);
}

QString TDataBaseWorker::TableName() const {
    return QuotedDataBase() + QStringLiteral(".playlist");
}
