#include "PlaylistTable.h"

#include "MySqlSocket.h"
#include "PasswordMask.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>

#include <sys/socket.h>

namespace {

const QString Driver = QStringLiteral("QMYSQL");

// A hung server must not hold a connection for good: the client library gives
// up on a connect after 10 s and on a read or write after 30 s.
const QString ConnectOptions = QStringLiteral(
    "MYSQL_OPT_CONNECT_TIMEOUT=10;MYSQL_OPT_READ_TIMEOUT=30;MYSQL_OPT_WRITE_TIMEOUT=30");

// The column definitions used when one of the four columns is missing, in the
// order they are checked.
struct ColumnDefinition {
    QLatin1StringView name;
    QLatin1StringView definition;
};
constexpr ColumnDefinition Columns[] = {
    {QLatin1StringView("date"), QLatin1StringView("date DATE NOT NULL")},
    {QLatin1StringView("hour"), QLatin1StringView("hour TIME NOT NULL")},
    {QLatin1StringView("artist"), QLatin1StringView("artist TEXT NOT NULL")},
    {QLatin1StringView("title"), QLatin1StringView("title TEXT NULL")},
};

// Server errors that mean a text does not fit the column's character set:
// incorrect string value, illegal mix of collations (two and three sides),
// invalid character string.
constexpr int CharacterSetErrors[] = {1366, 1267, 1270, 1271, 1300};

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

int CodeOf(const QSqlError &error) {
    return error.nativeErrorCode().toInt();
}

// Client library errors (2000-2999) mean the server's answer never came:
// lost connection, timeout, server gone. A statement sent before one of them
// may or may not have been carried out.
bool AnswerLost(const QSqlError &error) {
    const int code = CodeOf(error);
    return code >= 2000 && code < 3000;
}

// A null QString binds as SQL NULL; the table keeps empty text instead.
QString NotNull(const QString &text) {
    return text.isNull() ? QStringLiteral("") : text;
}

QString NextConnectionName() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("PlaylistTable-%1").arg(++counter);
}

} // namespace

PlaylistTable::PlaylistTable(Report report)
    : m_report(std::move(report))
    , m_connectionName(NextConnectionName()) {}

PlaylistTable::~PlaylistTable() {
    Disconnect();
    // The handle must be gone before the connection can be removed.
    const bool registered = m_connection.isValid();
    m_connection = QSqlDatabase();
    if (registered) {
        const std::lock_guard<std::mutex> lock(DriverMutex());
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

std::mutex &PlaylistTable::DriverMutex() {
    static std::mutex mutex;
    return mutex;
}

bool PlaylistTable::MakeConnection() {
    if (m_connection.isValid())
        return true;
    // Made on first use, not before: a station that saves nothing to a
    // database never loads the driver and its client library (and OpenSSL).
    // Each driver made and destroyed counts the connections, and the first
    // one sets up the client library: neither may run on two threads at once.
    const std::lock_guard<std::mutex> lock(DriverMutex());
    if (!QSqlDatabase::isDriverAvailable(Driver))
        return false;
    m_connection = QSqlDatabase::addDatabase(Driver, m_connectionName);
    m_connection.setConnectOptions(ConnectOptions);
    return true;
}

void PlaylistTable::SetParams(const DataBaseParams &params) {
    Disconnect();
    ForgetStructure();
    m_params = params;
}

QString PlaylistTable::TakeLastError() {
    QString error;
    error.swap(m_lastError);
    return error;
}

void PlaylistTable::Abort() {
    const std::lock_guard<std::mutex> lock(m_socketMutex);
    m_aborted = true;
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

bool PlaylistTable::Connect() {
    if (m_connection.isOpen())
        return true;
    DoReport(QStringLiteral("Try connect to DataBase Server"));
    if (!MakeConnection()) {
        SetError(QStringLiteral("The MySQL database driver (QMYSQL) is not available"));
        return false;
    }
    if (!m_structureChecked) {
        m_connection.setHostName(m_params.Server);
        m_connection.setUserName(m_params.UserName);
        m_connection.setPassword(m_params.Password);
        m_connection.setDatabaseName(QString());
        m_connection.setPort(m_params.Port);
    }
    if (!m_connection.open()) {
        SetError(ErrorText(m_connection.lastError()));
        return false;
    }
    const std::lock_guard<std::mutex> lock(m_socketMutex);
    if (m_aborted) {
        m_socket = -1;
        m_connection.close();
        SetError(QStringLiteral("The connection was closed: Oravine is stopping"));
        return false;
    }
    m_socket = MySqlSocketOf(m_connection);
    return true;
}

void PlaylistTable::Disconnect() {
    {
        // Forgotten before the close, so Abort() never touches a socket that
        // is closed and maybe reused.
        const std::lock_guard<std::mutex> lock(m_socketMutex);
        m_socket = -1;
    }
    m_connection.close();
}

bool PlaylistTable::CheckStructure() {
    if (m_structureChecked)
        return true;
    m_transactional.reset();
    DoReport(QStringLiteral("Try Check DB structure"));

    QStringList schemas;
    if (!SelectForDataBase(QStringLiteral("SELECT SCHEMA_NAME FROM INFORMATION_SCHEMA.SCHEMATA"
                                          " WHERE SCHEMA_NAME = ?"),
                           schemas))
        return false;
    // utf8mb4 whatever the server's default, so every language fits.
    if (schemas.isEmpty() && !Run(QStringLiteral("CREATE DATABASE %1 CHARACTER SET %2 COLLATE %3")
                                      .arg(QuotedDataBase(), QLatin1StringView(CharacterSet),
                                           QLatin1StringView(Collation))))
        return false;
    if (!Run(QStringLiteral("USE ") + QuotedDataBase()))
        return false;

    QStringList tables;
    if (!SelectForDataBase(QStringLiteral("SELECT table_name FROM information_schema.tables"
                                          " WHERE LOWER(table_schema) = LOWER(?)"
                                          " AND LOWER(table_name) = LOWER('playlist') LIMIT 1"),
                           tables))
        return false;

    m_structureChecked = tables.isEmpty() ? CreateTable() : CheckColumns();
    return m_structureChecked;
}

bool PlaylistTable::CreateTable() {
    return Run(QStringLiteral("CREATE TABLE ") + TableName() +
               QStringLiteral(" (\r"
                              "date DATE NOT NULL,\r"
                              "hour TIME NOT NULL,\r"
                              "artist TEXT NOT NULL,\r"
                              "title TEXT NOT NULL\r"
                              ") ENGINE=InnoDB DEFAULT CHARSET=%1 COLLATE=%2")
                   .arg(QLatin1StringView(CharacterSet), QLatin1StringView(Collation)));
}

bool PlaylistTable::AddColumn(const QString &definition) {
    return Run(QStringLiteral("ALTER TABLE ") + TableName() + QStringLiteral(" ADD COLUMN ") +
               definition);
}

bool PlaylistTable::CheckColumns() {
    QStringList present;
    if (!SelectForDataBase(QStringLiteral("SELECT column_name FROM information_schema.columns"
                                          " WHERE LOWER(table_schema) = LOWER(?)"
                                          " AND LOWER(table_name) = LOWER('playlist')"),
                           present))
        return false;

    for (const ColumnDefinition &column : Columns) {
        if (!present.contains(column.name, Qt::CaseInsensitive) && !AddColumn(column.definition))
            return false;
    }
    return true;
}

PlaylistTable::InsertResult PlaylistTable::Insert(const QList<SongRow> &rows) {
    InsertResult result;
    if (rows.size() > 1 && !m_transactional)
        m_transactional = IsTransactional();
    if (rows.size() > 1 && m_transactional.value_or(false)) {
        // One statement for the whole batch: one round trip instead of one a
        // row, and InnoDB stores all of it or nothing. (A table without
        // transactions would store a bad value of a later row adjusted, with
        // a mere warning, so it gets one statement a row.)
        QSqlQuery insert(m_connection);
        QString statement = QStringLiteral("INSERT INTO ") + TableName() +
                            QStringLiteral(" (date, hour, artist, title) VALUES ");
        for (qsizetype i = 0; i < rows.size(); ++i)
            statement += i == 0 ? QStringLiteral("(?, ?, ?, ?)") : QStringLiteral(", (?, ?, ?, ?)");
        insert.prepare(statement);
        for (const SongRow &row : rows) {
            insert.addBindValue(row.date);
            insert.addBindValue(row.hour);
            insert.addBindValue(NotNull(row.artist));
            insert.addBindValue(NotNull(row.title));
        }
        if (insert.exec()) {
            result.stored = int(rows.size());
        } else {
            const QSqlError error = insert.lastError();
            insert.finish();
            if (AnswerLost(error)) {
                result.unanswered = true;
                SetError(ErrorText(error));
            } else {
                // Nothing was stored: row by row, the rows before the one the
                // server refuses are kept.
                result = InsertEach(rows);
            }
        }
    } else if (!rows.isEmpty()) {
        result = InsertEach(rows);
    }

    if (result.stored == 1)
        DoReport(QStringLiteral("Record saved to DB"));
    else if (result.stored > 1)
        DoReport(QStringLiteral("%1 records saved to DB").arg(result.stored));
    return result;
}

PlaylistTable::InsertResult PlaylistTable::InsertEach(const QList<SongRow> &rows) {
    InsertResult result;
    const bool inTransaction = rows.size() > 1;
    if (inTransaction && !m_connection.transaction()) {
        SetError(ErrorText(m_connection.lastError()));
        return result;
    }

    QSqlQuery insert(m_connection);
    insert.prepare(QStringLiteral("INSERT INTO ") + TableName() +
                   QStringLiteral(" (date, hour, artist, title)"
                                  " VALUES (:date, :hour, :artist, :title)"));
    int inserted = 0;
    for (const SongRow &row : rows) {
        if (!InsertOne(insert, row, inTransaction, result))
            break;
        ++inserted;
    }
    insert.finish();

    if (!inTransaction) {
        result.stored = inserted;
    } else if (result.unanswered) {
        // The transaction died with its connection before COMMIT was sent, so
        // InnoDB rolls it back: nothing of it is stored. Another engine may
        // have kept the rows before: they are looked for before they go again.
        result.unanswered = !m_transactional.value_or(false);
    } else if (inserted > 0) {
        // A row the server refused ends the batch; the rows before it stay.
        const QString refused = m_lastError;
        if (m_connection.commit()) {
            result.stored = inserted;
            if (inserted < rows.size())
                m_lastError = refused;
        } else {
            const QSqlError error = m_connection.lastError();
            result.unanswered = AnswerLost(error);
            SetError(ErrorText(error));
            if (!result.unanswered)
                m_connection.rollback();
        }
    } else {
        const QString refused = m_lastError;
        m_connection.rollback();
        m_lastError = refused;
    }
    return result;
}

std::optional<bool> PlaylistTable::IsTransactional() {
    QStringList engines;
    if (!SelectForDataBase(QStringLiteral("SELECT engine FROM information_schema.tables"
                                          " WHERE LOWER(table_schema) = LOWER(?)"
                                          " AND LOWER(table_name) = LOWER('playlist')"),
                           engines))
        return std::nullopt;
    return engines.size() == 1 && engines[0].compare(u"InnoDB", Qt::CaseInsensitive) == 0;
}

QString PlaylistTable::Explained(const QSqlError &error) {
    const int code = CodeOf(error);
    const bool characterSet =
        std::find(std::begin(CharacterSetErrors), std::end(CharacterSetErrors), code) !=
        std::end(CharacterSetErrors);
    return characterSet ? CharacterSetAdvice(ErrorText(error)) : ErrorText(error);
}

bool PlaylistTable::InsertOne(QSqlQuery &insert, const SongRow &row, bool inTransaction,
                              InsertResult &result) {
    insert.bindValue(QStringLiteral(":date"), row.date);
    insert.bindValue(QStringLiteral(":hour"), row.hour);
    insert.bindValue(QStringLiteral(":artist"), NotNull(row.artist));
    insert.bindValue(QStringLiteral(":title"), NotNull(row.title));
    if (insert.exec())
        return true;
    const QSqlError error = insert.lastError();
    result.unanswered = AnswerLost(error);
    if (!inTransaction && result.unanswered) {
        SetError(ErrorText(error));
        return false;
    }
    SetError(Explained(error));
    return false;
}

QString PlaylistTable::CharacterSetAdvice(const QString &serverText) {
    QStringList columns;
    if (!SelectForDataBase(QStringLiteral("SELECT column_name, character_set_name"
                                          " FROM information_schema.columns"
                                          " WHERE LOWER(table_schema) = LOWER(?)"
                                          " AND LOWER(table_name) = LOWER('playlist')"
                                          " AND LOWER(column_name) IN ('artist', 'title')"
                                          " ORDER BY ordinal_position"),
                           columns, 2))
        return serverText;
    QStringList narrow;
    for (const QString &column : columns) {
        const QStringList fields = column.split(QLatin1Char('\t'));
        if (fields.size() == 2 &&
            fields[1].compare(QLatin1StringView(CharacterSet), Qt::CaseInsensitive) != 0)
            narrow.append(QStringLiteral("%1 uses %2").arg(fields[0], fields[1]));
    }
    if (narrow.isEmpty())
        return serverText;
    return QStringLiteral("The table %1 cannot hold this row (%2): its column %3. The row "
                          "waits until the table is converted: ALTER TABLE %1 CONVERT TO "
                          "CHARACTER SET %4 COLLATE %5")
        .arg(TableName(), serverText, narrow.join(QStringLiteral(", column ")),
             QLatin1StringView(CharacterSet), QLatin1StringView(Collation));
}

std::optional<int> PlaylistTable::LeadingRowsHeld(const QList<SongRow> &rows) {
    if (rows.isEmpty())
        return 0;
    QDate first = rows.first().date;
    QDate last = first;
    for (const SongRow &row : rows) {
        first = std::min(first, row.date);
        last = std::max(last, row.date);
    }
    // One scan for the whole group (the table has no index), matched here.
    QSqlQuery query(m_connection);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT date, hour, artist, title FROM ") + TableName() +
                  QStringLiteral(" WHERE date BETWEEN ? AND ?"));
    query.addBindValue(first);
    query.addBindValue(last);
    if (!query.exec()) {
        SetError(ErrorText(query.lastError()));
        return std::nullopt;
    }
    const auto key = [](const QDate &date, const QTime &hour, const QString &artist,
                        const QString &title) {
        return QStringList{date.toString(Qt::ISODate), hour.toString(Qt::ISODate), artist, title}
            .join(QChar(0x1F));
    };
    QHash<QString, int> present;
    while (query.next())
        ++present[key(query.value(0).toDate(), query.value(1).toTime(), query.value(2).toString(),
                      query.value(3).toString())];
    int held = 0;
    for (const SongRow &row : rows) {
        const auto found = present.find(key(row.date, row.hour, row.artist, row.title));
        if (found == present.end() || *found == 0)
            break;
        --*found;
        ++held;
    }
    return held;
}

void PlaylistTable::DoReport(const QString &message) {
    if (m_report)
        m_report(message);
}

QString PlaylistTable::ErrorText(const QSqlError &error) const {
    if (!AnswerLost(error))
        return MessageOf(error);
    // The client library names the host at most, never the port it tried.
    const QString host = m_params.Server.isEmpty() ? QStringLiteral("localhost") : m_params.Server;
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    const QString text = MessageOf(error);
    return text + QStringLiteral(" (server %1:%2)").arg(shownHost).arg(m_params.Port);
}

void PlaylistTable::SetError(const QString &text) {
    // No driver is known to echo the password, but an error text ends up in
    // message boxes and logs, so it must never carry it.
    m_lastError = MaskPassword(text, m_params.Password);
}

bool PlaylistTable::SelectForDataBase(const QString &query, QStringList &values, int columns) {
    QSqlQuery select(m_connection);
    select.setForwardOnly(true);
    select.prepare(query);
    select.addBindValue(NotNull(m_params.DataBase));
    if (!select.exec()) {
        SetError(ErrorText(select.lastError()));
        return false;
    }
    while (select.next()) {
        QStringList fields;
        for (int i = 0; i < columns; ++i)
            fields.append(select.value(i).toString());
        values.append(fields.join(QLatin1Char('\t')));
    }
    return true;
}

bool PlaylistTable::Run(const QString &statement) {
    QSqlQuery query(m_connection);
    if (!query.exec(statement)) {
        SetError(ErrorText(query.lastError()));
        return false;
    }
    return true;
}

QString PlaylistTable::QuotedDataBase() const {
    return QuoteIdentifier(m_params.DataBase);
}

QString PlaylistTable::TableName() const {
    return QuotedDataBase() + QStringLiteral(".playlist");
}
