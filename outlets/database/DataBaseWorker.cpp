#include "DataBaseWorker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace {

// Starts `thread` and returns once it runs its own code, its event loop's
// wake-up made. Events posted to it later then follow that through a lock of
// ours, which the race detector sees; Qt's and GLib's own locks it cannot.
void StartAndWaitUntilRunning(QThread &thread) {
    std::mutex lock;
    std::condition_variable started;
    bool running = false;
    const QMetaObject::Connection connection = QObject::connect(
        &thread, &QThread::started, &thread,
        [&] {
            const std::lock_guard guard(lock);
            running = true;
            started.notify_all();
        },
        Qt::DirectConnection);
    thread.start();
    std::unique_lock guard(lock);
    started.wait(guard, [&] { return running; });
    guard.unlock();
    QObject::disconnect(connection);
}

// A null QString binds as SQL NULL; the table keeps empty text instead.
QString NotNull(const QString &text) {
    return text.isNull() ? QStringLiteral("") : text;
}

QString WaitingLine(qint64 rows) {
    return QStringLiteral("Rows waiting for the database: %1").arg(rows);
}

QString Describe(const SongRow &row) {
    return QStringLiteral("%1 %2 %3 - %4")
        .arg(row.date.toString(QStringLiteral("yyyy-MM-dd")),
             row.hour.toString(QStringLiteral("HH:mm:ss")), row.artist, row.title);
}

} // namespace

TDataBaseWorker::TDataBaseWorker(const QString &AServer, const QString &ADataBase,
                                 const QString &AUserName, const QString &APassword, int APort,
                                 TCallBack ACallBack, TDataBaseQueueOptions AOptions)
    : FServer(AServer)
    , FDataBase(ADataBase)
    , FUserName(AUserName)
    , FPassword(APassword)
    , FPort(APort)
    , FCallBack(std::move(ACallBack))
    , FClock([] { return QDateTime::currentDateTime(); })
    , FOptions(std::move(AOptions))
    , FTestTable([this](const QString &message) { DoCallBack(message); }) {
    // Neither table loads the driver before it connects.
    FTestTable.SetParams(Params());
    // The folder given (that of the settings file) when it can be written;
    // a program installed read-only keeps its queue in the user's data folder.
    const QFileInfo given(FOptions.folder);
    const QString folder = !FOptions.folder.isEmpty() && given.isDir() && given.isWritable()
                               ? FOptions.folder
                               : DefaultQueueFolder();
    FQueueFile = QDir(folder).filePath(QString::fromLatin1(SongQueue::FileName));

    // Rows an earlier run left in the file go out at once. A file another
    // running Oravine holds is its own to send; the first save here says so.
    QString reason;
    FFlusherHasFile = QFileInfo::exists(FQueueFile) && LockQueue(reason);
    if (FFlusherHasFile) {
        FQueue = std::make_unique<SongQueue>(FQueueFile, FOptions.limit);
        auto waiting = FQueue->Open(false) ? FQueue->Count() : std::nullopt;
        if (!waiting && FQueue->LastErrorIsDamage()) {
            SetAsideDamagedQueue();
            waiting = FQueue && FQueue->IsOpen() ? FQueue->Count() : std::nullopt;
        }
        if (waiting && *waiting > 0) {
            FWaiting = *waiting;
            DoCallBack(WaitingLine(FWaiting));
        }
    }

    FThread = new QThread;
    FThread->setObjectName(QStringLiteral("Database"));
    FFlusher =
        new DataBaseFlusher(FFlusherHasFile ? FQueueFile : QString(), Params(), FOptions.timing);
    FFlusher->moveToThread(FThread);
    connect(FFlusher, &DataBaseFlusher::Message, this,
            [this](const QString &message) { DoCallBack(message); });
    connect(FFlusher, &DataBaseFlusher::AttemptFinished, this, &TDataBaseWorker::OnAttemptFinished);
    connect(FFlusher, &DataBaseFlusher::ReturnedToFile, this, &TDataBaseWorker::OnReturnedToFile);
    StartAndWaitUntilRunning(*FThread);
    if (FFlusherHasFile)
        FFlusher->RequestFlush();
}

TDataBaseWorker::~TDataBaseWorker() {
    // Broken off first, so that its wait and the sending thread's overlap.
    AbortTest();
    // The rows that wait must be in a file the next run opens.
    if (!FMemoryOnly)
        KeepQueueFileOnDisk();
    FFlusher->RequestStop();
    const QDeadlineTimer deadline(StopLimitMs);
    if (!FFlusher->ShutDownWithin(deadline) || !FThread->wait(deadline)) {
        // Cannot happen within the client library's limits; if it does, the
        // thread is left to end with the process rather than destroyed
        // while it runs. The queued rows are safe in the file.
        DoCallBack(
            QStringLiteral("The database thread did not stop within %1 s").arg(StopLimitMs / 1000));
        return;
    }
    if (const qint64 lost = FFlusher->InMemory(); lost > 0)
        DoCallBack(QStringLiteral("Rows held in memory only and not saved: %1").arg(lost));
    delete FFlusher;
    delete FThread;
    FTestThread.reset();
}

QString TDataBaseWorker::DefaultQueueFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("oravine"));
}

DataBaseParams TDataBaseWorker::Params() const {
    return DataBaseParams{FServer, FDataBase, FUserName, FPassword, FPort};
}

void TDataBaseWorker::SetConnectionParams(const QString &AServer, const QString &ADataBase,
                                          const QString &AUserName, const QString &APassword,
                                          int APort) {
    FServer = AServer;
    FDataBase = ADataBase;
    FUserName = AUserName;
    FPassword = APassword;
    FPort = APort;
    const DataBaseParams params = Params();
    FTestTable.SetParams(params);
    DataBaseFlusher *flusher = FFlusher;
    flusher->Post([flusher, params] { flusher->SetParams(params); });
    DoCallBack(QStringLiteral("Connection parameter is changed"));
}

bool TDataBaseWorker::SaveCurrentSong(const QString &AArtist, const QString &ATitle,
                                      std::chrono::milliseconds ADuration) {
    // One clock reading for both columns, so a save at midnight cannot pair one
    // day's date with the next day's time. The TIME column keeps whole seconds;
    // the milliseconds are dropped here so a server that rounds cannot turn
    // 23:59:59.9 into 24:00:00.
    const QDateTime now = FClock();
    if (FOneRowPerAiring && IsSameAiring(FLastAiring, AArtist, ATitle, now)) {
        DoCallBack(QStringLiteral("Same airing as the last row: no second row"));
        return true;
    }
    FLastAiring = SongAiring{AArtist, ATitle, now, ADuration};

    const QTime time = now.time();
    const SongRow row{now.date(), QTime(time.hour(), time.minute(), time.second()),
                      NotNull(AArtist), NotNull(ATitle)};
    return QueueRow(row);
}

void TDataBaseWorker::GiveFlusherTheFile() {
    if (FFlusherHasFile) {
        FFlusher->RequestFlush();
        return;
    }
    // The flusher asks for its own attempt once it has the file.
    FFlusherHasFile = true;
    DataBaseFlusher *flusher = FFlusher;
    const QString file = FQueueFile;
    flusher->Post([flusher, file] { flusher->SetQueueFile(file); });
}

// A queue file deleted while in use (with its -wal and -shm) would take the
// next rows with it: the rows it held are carried into a new file of the same
// name. They may have been sent meanwhile, so each is looked for in the table
// before it goes.
void TDataBaseWorker::KeepQueueFileOnDisk() {
    if (!FQueue || !FQueue->IsOpen() || FQueue->IsStillOnDisk())
        return;
    QList<QueuedSongRow> rows = FQueue->Oldest(FOptions.limit).value_or(QList<QueuedSongRow>());
    FQueue = std::make_unique<SongQueue>(FQueueFile, FOptions.limit);
    if (!QFileInfo::exists(FQueueFile)) {
        // Left over from the deleted file; a new file must not replay them.
        QFile::remove(FQueueFile + QStringLiteral("-wal"));
        QFile::remove(FQueueFile + QStringLiteral("-shm"));
    }
    for (QueuedSongRow &queued : rows)
        queued.unanswered = true;
    const QString path = QDir::toNativeSeparators(FQueueFile);
    if (FQueue->AppendAll(rows)) {
        DoCallBack(QStringLiteral("The song queue %1 was deleted: made again with the %2 rows "
                                  "that waited")
                       .arg(path)
                       .arg(rows.size()));
        return;
    }
    FMemoryOnly = true;
    DoCallBack(QStringLiteral("The song queue %1 was deleted and cannot be made again (%2). "
                              "Rows wait in memory only and are lost if Oravine stops")
                   .arg(path, FQueue->LastError()));
    DataBaseFlusher *flusher = FFlusher;
    FSentToMemory += rows.size();
    flusher->Post([flusher, rows] {
        for (const QueuedSongRow &queued : rows)
            flusher->AddInMemory(queued.row, true);
    });
}

// A file SQLite cannot read holds rows nobody can send: it is kept for the
// station under a dated name, and what could be read from it starts a new one.
void TDataBaseWorker::SetAsideDamagedQueue() {
    const QString reason = FQueue->LastError();
    QList<QueuedSongRow> rows;
    if (FQueue->IsOpen())
        rows = FQueue->Oldest(FOptions.limit).value_or(QList<QueuedSongRow>());
    FQueue.reset();

    const QFileInfo info(FQueueFile);
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString aside;
    for (int n = 1; aside.isEmpty() || QFileInfo::exists(aside); ++n)
        aside = info.dir().filePath(QStringLiteral("%1.damaged-%2%3.sqlite")
                                        .arg(info.completeBaseName(), stamp,
                                             n == 1 ? QString() : QStringLiteral("-%1").arg(n)));
    if (!QFile::rename(FQueueFile, aside)) {
        FFlusherHasFile = false;
        FMemoryOnly = true;
        DoCallBack(reason + QStringLiteral(". It cannot be moved aside: rows wait in memory only "
                                           "and are lost if Oravine stops"));
        return;
    }
    QFile::rename(FQueueFile + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    QFile::remove(FQueueFile + QStringLiteral("-shm"));

    // They may have been sent before the damage: looked for before they go.
    for (QueuedSongRow &queued : rows)
        queued.unanswered = true;
    FQueue = std::make_unique<SongQueue>(FQueueFile, FOptions.limit);
    const bool carried = FQueue->AppendAll(rows);
    DoCallBack(reason + QStringLiteral(". It is kept as %1; a new queue holds the %2 rows that "
                                       "could be read from it")
                            .arg(QDir::toNativeSeparators(aside))
                            .arg(carried ? rows.size() : 0));
}

void TDataBaseWorker::OnReturnedToFile(qint64 total) {
    // Rows handed over after the move are still on their way to the flusher.
    if (!FMemoryOnly || total != FSentToMemory)
        return;
    FMemoryOnly = false;
    DoCallBack(QStringLiteral("The song queue %1 can be written again: the rows held in memory "
                              "are in it")
                   .arg(QDir::toNativeSeparators(FQueueFile)));
}

bool TDataBaseWorker::QueueRow(const SongRow &row) {
    if (!FMemoryOnly)
        KeepQueueFileOnDisk();
    if (!FMemoryOnly) {
        QString reason;
        if (LockQueue(reason)) {
            if (!FQueue)
                FQueue = std::make_unique<SongQueue>(FQueueFile, FOptions.limit);
            QList<SongRow> dropped;
            if (FQueue->Append(row, &dropped)) {
                GiveFlusherTheFile();
                for (const SongRow &gone : std::as_const(dropped))
                    DoCallBack(QStringLiteral("The song queue is full (%1 rows): the oldest row "
                                              "was dropped: %2")
                                   .arg(FOptions.limit)
                                   .arg(Describe(gone)));
                return true;
            }
            reason = FQueue->LastError();
        }
        // Rows go on in memory, after the file's, so their order holds.
        FMemoryOnly = true;
        DoCallBack(reason +
                   QStringLiteral(". Rows wait in memory only and are lost if Oravine stops"));
    }
    // The flusher moves the rows into the file as soon as it can be written
    // (and the lock, should another Oravine have held it, is ours).
    if (QString reason; LockQueue(reason))
        GiveFlusherTheFile();
    ++FSentToMemory;
    // The flusher asks for its own attempt once it holds the row.
    DataBaseFlusher *flusher = FFlusher;
    flusher->Post([flusher, row] { flusher->AddInMemory(row); });
    return false;
}

bool TDataBaseWorker::LockQueue(QString &reason) {
    if (FQueueLock)
        return true;
    const QString path = QDir::toNativeSeparators(FQueueFile);
    if (!QDir().mkpath(QFileInfo(FQueueFile).absolutePath())) {
        reason = QStringLiteral("The song queue %1 cannot be opened: cannot create the folder")
                     .arg(path);
        return false;
    }
    auto lock = std::make_unique<QLockFile>(FQueueFile + QStringLiteral(".lock"));
    // Only a lock whose process is gone is stale, however old it is: a station
    // runs for months.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        qint64 pid = 0;
        QString host;
        QString application;
        lock->getLockInfo(&pid, &host, &application);
        reason = lock->error() == QLockFile::LockFailedError
                     ? QStringLiteral("The song queue %1 is in use by another Oravine (process %2)")
                           .arg(path)
                           .arg(pid)
                     : QStringLiteral("The song queue %1 cannot be locked").arg(path);
        return false;
    }
    FQueueLock = std::move(lock);
    return true;
}

bool TDataBaseWorker::Test() {
    DoCallBack(QStringLiteral("Start test"));
    // Closes the test connection and forgets its structure check.
    FTestTable.SetParams(Params());
    const bool ok = FTestTable.Connect() && FTestTable.CheckStructure();
    FTestTable.Disconnect();
    return TestEnded(ok, ok ? QString() : FTestTable.TakeLastError());
}

bool TDataBaseWorker::TestEnded(bool ok, const QString &error) {
    if (!ok) {
        FLastError = error;
        DoCallBack(FLastError);
    } else if (FWaiting > 0) {
        // Whatever kept the rows waiting may be mended now.
        FFlusher->RequestFlush();
    }
    return ok;
}

bool TDataBaseWorker::TestInBackground(std::function<void(bool ok)> done) {
    if (FTesting)
        return false;
    FTesting = true;
    DoCallBack(QStringLiteral("Start test"));
    // The one before has told its outcome: its thread has ended. Destroyed
    // later, not here: this may run inside its own delivery of that outcome.
    if (FTestThread)
        FTestThread.release()->deleteLater();
    FTestThread = std::make_unique<DataBaseTestThread>(
        Params(), [this](const QString &message) { DoCallBack(message); },
        [this, done = std::move(done)](bool ok, const QString &error) {
            FTesting = false;
            TestEnded(ok, error);
            if (done)
                done(ok);
        });
    return true;
}

void TDataBaseWorker::AbortTest() {
    if (FTestThread)
        FTestThread->Abort();
}

QString TDataBaseWorker::LastError() {
    QString error;
    error.swap(FLastError);
    return error;
}

void TDataBaseWorker::SetClock(TClock AClock) {
    FClock = std::move(AClock);
}

void TDataBaseWorker::OnAttemptFinished(bool ok, const QString &error, qint64 waiting, int saved,
                                        const QDateTime &savedAt) {
    if (!ok && !error.isEmpty())
        FLastError = error;
    if (saved > 0)
        Q_EMIT RowsSaved(savedAt, saved);
    if (waiting != FWaiting) {
        FWaiting = waiting;
        DoCallBack(WaitingLine(waiting));
        Q_EMIT WaitingRowsChanged(waiting);
    }
    Q_EMIT AttemptFinished(ok);
}

void TDataBaseWorker::DoCallBack(const QString &AMessage) {
    if (FCallBack)
        FCallBack(this, AMessage);
}
