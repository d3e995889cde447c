#pragma once

#include "SongRow.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

// Where the `playlist` table lives: the five connection settings.
struct DataBaseParams {
    QString Server;
    QString DataBase;
    QString UserName;
    QString Password;
    int Port = 3306;
};

// The `playlist` table on one MySQL/MariaDB server, over a named connection of
// its own. The database, the table and its four columns are checked (and
// created where missing, in utf8mb4) once per set of settings. Every failure
// of the server or the driver is caught: the call returns false and keeps the
// text in LastError(). Belongs to the thread that uses it (Qt SQL connections
// do), except Abort(), which any thread may call.
class PlaylistTable {
public:
    using Report = std::function<void(const QString &message)>;

    // The character set and collation of what this table creates; the
    // connection talks utf8mb4 too.
    static constexpr const char *CharacterSet = "utf8mb4";
    static constexpr const char *Collation = "utf8mb4_unicode_ci";

    // `report` (may be empty) receives the progress messages. Neither loads
    // the driver nor connects: the first Connect() does both.
    explicit PlaylistTable(Report report);
    // Closes and removes the connection.
    ~PlaylistTable();

    PlaylistTable(const PlaylistTable &) = delete;
    PlaylistTable &operator=(const PlaylistTable &) = delete;

    // Closes the connection, keeps the settings and forgets the structure check.
    void SetParams(const DataBaseParams &params);
    const DataBaseParams &Params() const { return m_params; }

    // Opens the connection unless it is open (reports "Try connect to DataBase
    // Server" first). A hung server is given up after 10 s.
    bool Connect();
    void Disconnect();
    // Makes sure of the database, the table and the four columns unless that
    // was done with the current settings (then no message and no query).
    bool CheckStructure();
    void ForgetStructure() {
        m_structureChecked = false;
        m_transactional.reset();
    }

    struct InsertResult {
        int stored = 0;          // rows from the front of the list now in the table
        bool unanswered = false; // the rest may be in the table: the answer was lost
    };
    // Inserts the rows in order: one INSERT of one row for a single row (as
    // every save did); several go as one INSERT of them all into an InnoDB
    // table, otherwise one INSERT a row. A row the server refuses ends the
    // batch; the rows before it are stored. Reports "Record saved to DB" (one
    // row) or "N records saved to DB".
    InsertResult Insert(const QList<SongRow> &rows);

    // How many of the rows, from the front, the table holds identical copies
    // of (each copy counts once); nullopt on a failure.
    std::optional<int> LeadingRowsHeld(const QList<SongRow> &rows);

    const QString &LastError() const { return m_lastError; }
    QString TakeLastError();

    // Breaks off a call waiting on the server (it fails as a lost connection)
    // and makes the next Connect fail until SetParams; safe from any thread.
    // Only a connect still in progress runs on to its 10 s limit.
    void Abort();

private:
    // Registers the connection (loading the driver) unless done; false when
    // the driver is missing.
    bool MakeConnection();
    static std::mutex &DriverMutex();
    bool CreateTable();
    bool AddColumn(const QString &definition);
    bool CheckColumns();
    InsertResult InsertEach(const QList<SongRow> &rows);
    bool InsertOne(QSqlQuery &insert, const SongRow &row, bool inTransaction, InsertResult &result);
    // Whether the table's engine is InnoDB; nullopt when that cannot be told.
    std::optional<bool> IsTransactional();
    // The server's text, with advice on converting the table when the row
    // does not fit its character set.
    QString Explained(const QSqlError &error);
    // The error's text; a failure of the connection (the client library's
    // own errors) names the server's host and port too.
    QString ErrorText(const QSqlError &error) const;
    QString CharacterSetAdvice(const QString &serverText);

    void SetError(const QString &text);
    bool SelectForDataBase(const QString &query, QStringList &values, int columns = 1);
    bool Run(const QString &statement);
    QString QuotedDataBase() const;
    QString TableName() const;
    void DoReport(const QString &message);

    DataBaseParams m_params;
    Report m_report;
    QString m_connectionName;
    QSqlDatabase m_connection; // invalid until the first Connect()
    bool m_structureChecked = false;
    std::optional<bool> m_transactional; // looked up before the first batch
    QString m_lastError;

    std::mutex m_socketMutex; // guards m_socket and m_aborted
    int m_socket = -1;
    bool m_aborted = false;
};
