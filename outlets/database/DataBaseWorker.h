#pragma once

#include "DataBaseFlusher.h"
#include "DataBaseTestThread.h"
#include "PlaylistTable.h"
#include "SongAiring.h"
#include "SongQueue.h"

#include <QDateTime>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class TDataBaseWorker;

// Receives the worker's progress and error messages, always on the thread that
// owns the worker; the sender is the worker itself.
using TCallBack = std::function<void(TDataBaseWorker *sender, const QString &message)>;

// Where the worker keeps the rows waiting for the server, and how it retries.
struct TDataBaseQueueOptions {
    // Folder of the queue file (SongQueue::FileName), normally that of the
    // settings file; empty, missing or not writable: DefaultQueueFolder().
    QString folder;
    int limit = SongQueue::DefaultLimit;
    FlushTiming timing;
};

// Keeps a log of the songs on air in the MySQL table `playlist` of one database,
// without ever making its owner's thread wait on the server. Each save is first
// committed to a local queue file (SQLite); a thread of the worker's own sends
// the queued rows in order, each with the date and hour it was saved at, as soon
// as the server takes them: right after each save and on a retry timer after a
// failure (60 s, doubling up to 5 min). A row leaves the queue only once the
// server has taken it; a row whose INSERT got no answer is looked for in the
// table before it is sent again. Results come back as signals and callback
// messages on the owner's thread. Test() alone talks to the server on the
// owner's thread, over a connection of its own (TestInBackground does the same
// on a thread of its own). Not thread-safe: create, call and
// destroy it on one thread (its owner's), which must run an event loop.
class TDataBaseWorker : public QObject {
    Q_OBJECT
public:
    using TClock = std::function<QDateTime()>;

    // Longest wait for the sending thread when the worker is destroyed: a
    // connect in progress runs to its 10 s limit; anything else is broken off.
    static constexpr int StopLimitMs = 12000;

    // Stores the settings and the callback (which may be empty) and starts the
    // sending thread; does not connect. Rows left in the queue file by an
    // earlier run are sent at once.
    explicit TDataBaseWorker(const QString &AServer, const QString &ADataBase,
                             const QString &AUserName, const QString &APassword, int APort,
                             TCallBack ACallBack, TDataBaseQueueOptions AOptions = {});
    // Stops the sending thread (at most StopLimitMs); waiting rows stay in the
    // queue file for the next run.
    ~TDataBaseWorker() override;

    TDataBaseWorker(const TDataBaseWorker &) = delete;
    TDataBaseWorker &operator=(const TDataBaseWorker &) = delete;

    // The settings for the next attempt and the next test; the structure is
    // checked again. Reports "Connection parameter is changed".
    void SetConnectionParams(const QString &AServer, const QString &ADataBase,
                             const QString &AUserName, const QString &APassword, int APort);

    // Queues one row with the local date and time of day now (whole seconds)
    // and the two texts (empty text, never NULL), and has it sent. Returns at
    // once, without waiting for the server (RowsSaved and AttemptFinished tell
    // how sending went): true when the row is committed to the queue file or
    // is not wanted because it repeats the airing of the last row (see
    // SetOneRowPerAiring); false when the file cannot take it and the row
    // waits in memory only, lost if the program stops first (a message says
    // why). ADuration is the song's length (zero when unknown).
    bool SaveCurrentSong(const QString &AArtist, const QString &ATitle,
                         std::chrono::milliseconds ADuration = std::chrono::milliseconds(0));

    // On this thread, over a connection of its own: connects and checks the
    // structure afresh (creating what is missing), then disconnects. Inserts
    // nothing. True when all of it succeeded; waiting rows are then sent.
    bool Test();

    // The same test on a thread of its own (not the sending thread, whose
    // attempt may itself wait for the server): the owner's thread never waits
    // for the server. Its messages come as Test()'s do; then `done` gets the
    // outcome on the owner's thread, with LastError() set as Test() sets it
    // (not at all once the worker is gone). False, and nothing started, while
    // one runs.
    bool TestInBackground(std::function<void(bool ok)> done);
    // A test started by TestInBackground has not told its outcome yet.
    bool Testing() const { return FTesting; }
    // A background test waiting on the server ends at once, failed (a connect
    // in progress runs on to its 10 s limit first); the destructor does this too.
    void AbortTest();

    // The text of the latest failure (of a test or of sending rows); reading it
    // empties it.
    QString LastError();

    // Replaces the local clock read by each save (tests use a fixed moment).
    void SetClock(TClock AClock);

    // On: a save of the song the last row was stored for, while less than its
    // duration has passed since, stores nothing. Off (the default): every save
    // stores a row.
    void SetOneRowPerAiring(bool AOn) { FOneRowPerAiring = AOn; }

    // Rows not yet in the table, as of the latest attempt (before the first
    // one: what an earlier run left in the queue file).
    qint64 WaitingRows() const { return FWaiting; }
    QString QueueFilePath() const { return FQueueFile; }

    // $XDG_DATA_HOME/oravine (~/.local/share/oravine when it is not set).
    static QString DefaultQueueFolder();

Q_SIGNALS:
    // Rows reached the table; `at` is the local time they did.
    void RowsSaved(const QDateTime &at, int rows);
    // The number of waiting rows changed (also announced as a message line).
    void WaitingRowsChanged(qint64 rows);
    // An attempt to send the waiting rows ended; ok: without a failure.
    void AttemptFinished(bool ok);

private:
    bool QueueRow(const SongRow &row);
    // A test (either kind) ended: what Test() returns.
    bool TestEnded(bool ok, const QString &error);
    void KeepQueueFileOnDisk();
    void SetAsideDamagedQueue();
    void GiveFlusherTheFile();
    void OnReturnedToFile(qint64 total);
    bool LockQueue(QString &reason);
    void OnAttemptFinished(bool ok, const QString &error, qint64 waiting, int saved,
                           const QDateTime &savedAt);
    void DoCallBack(const QString &AMessage);
    DataBaseParams Params() const;

    QString FServer;
    QString FDataBase;
    QString FUserName;
    QString FPassword;
    int FPort = 3306;
    QString FLastError;
    TCallBack FCallBack;
    TClock FClock;
    bool FOneRowPerAiring = false;
    std::optional<SongAiring> FLastAiring;

    TDataBaseQueueOptions FOptions;
    QString FQueueFile;
    std::unique_ptr<QLockFile> FQueueLock;
    std::unique_ptr<SongQueue> FQueue; // this thread's connection to the file
    bool FMemoryOnly = false;
    qint64 FSentToMemory = 0; // rows handed to the flusher's memory since the start
    bool FFlusherHasFile = false;
    qint64 FWaiting = 0;

    PlaylistTable FTestTable;
    // The background test: kept until the next one starts or the worker goes.
    std::unique_ptr<DataBaseTestThread> FTestThread;
    bool FTesting = false;
    // Both on the heap: should the thread outlive StopLimitMs, they are left
    // running rather than destroyed under it.
    QThread *FThread = nullptr;
    DataBaseFlusher *FFlusher = nullptr; // lives on FThread
};
