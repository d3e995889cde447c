#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class TDataBaseWorker;

// Receives the worker's progress and error messages; the sender is the worker itself.
using TCallBack = std::function<void(TDataBaseWorker *sender, const QString &message)>;

// Keeps a log of the songs on air in the MySQL table `playlist` of one database.
// Each save or test opens its own connection and closes it before returning; the
// database, the table and its four columns are checked (and created where missing)
// once per set of connection settings. No operation throws for a server or driver
// failure: it returns false, keeps the text in LastError() and passes it to the callback.
// Not thread-safe: one thread, one call at a time.
class TDataBaseWorker {
public:
    using TClock = std::function<QDateTime()>;

    // Stores the settings and the callback (which may be empty) and sets up the
    // worker's own named connection; does not connect.
    explicit TDataBaseWorker(const QString &AServer, const QString &ADataBase,
                             const QString &AUserName, const QString &APassword, int APort,
                             TCallBack ACallBack);
    // Closes and removes the worker's connection.
    ~TDataBaseWorker();

    TDataBaseWorker(const TDataBaseWorker &) = delete;
    TDataBaseWorker &operator=(const TDataBaseWorker &) = delete;

    // Closes the connection, stores the new settings and makes the next save or test
    // check the structure again. Reports "Connection parameter is changed".
    void SetConnectionParams(const QString &AServer, const QString &ADataBase,
                             const QString &AUserName, const QString &APassword, int APort);

    // Connects, makes sure of the database, table and columns, inserts one row with
    // the local date and time of day and the two texts (empty text, never NULL), and
    // disconnects. True only when the row was inserted.
    bool SaveCurrentSong(const QString &AArtist, const QString &ATitle);

    // Connects and checks the structure afresh (creating what is missing), then
    // disconnects. Inserts nothing. True when all of it succeeded.
    bool Test();

    // The text of the latest failure; reading it empties it.
    QString LastError();

    // Replaces the local clock read by each insert (tests use a fixed moment).
    void SetClock(TClock AClock);

private:
    bool Connect();
    void Disconnect();
    bool CheckStructure();
    bool CreateTable();
    bool AddColumn(const QString &ADefinition);
    bool CheckColumns();
    bool InsertSong(const QString &AArtist, const QString &ATitle);
    void DoCallBack(const QString &AMessage);

    void SetError(const QString &AText);
    // Runs a query whose one placeholder is the database name and appends the
    // first column of every row to AValues; false (with the error kept) on failure.
    bool SelectForDataBase(const QString &AQuery, QStringList &AValues);
    bool Run(const QString &AStatement);
    QString QuotedDataBase() const;
    QString TableName() const;

    QString FServer;
    QString FDataBase;
    QString FUserName;
    QString FPassword;
    int FPort = 3306;
    QString FLastError;
    QSqlDatabase FConnection;
    bool FStructureChecked = false;
    TCallBack FCallBack;

    QString FConnectionName;
    TClock FClock;
};
