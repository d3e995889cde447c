#include "DataBaseWorker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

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
        if (const auto waiting = FQueue->Open(false) ? FQueue->Count() : std::nullopt;
            waiting && *waiting > 0) {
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
    FThread->start();
    if (FFlusherHasFile)
        FFlusher->RequestFlush();
}

TDataBaseWorker::~TDataBaseWorker() {
    FFlusher->RequestStop();
    DataBaseFlusher *flusher = FFlusher;
    QMetaObject::invokeMethod(
        flusher,
        [flusher] {
            flusher->Shutdown();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    if (!FThread->wait(QDeadlineTimer(StopLimitMs))) {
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
    QMetaObject::invokeMethod(
        flusher, [flusher, params] { flusher->SetParams(params); }, Qt::QueuedConnection);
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

bool TDataBaseWorker::QueueRow(const SongRow &row) {
    if (!FMemoryOnly) {
        QString reason;
        if (LockQueue(reason)) {
            if (!FQueue)
                FQueue = std::make_unique<SongQueue>(FQueueFile, FOptions.limit);
            QList<SongRow> dropped;
            if (FQueue->Append(row, &dropped)) {
                if (FFlusherHasFile) {
                    FFlusher->RequestFlush();
                } else {
                    // The flusher asks for its own attempt once it has the file.
                    FFlusherHasFile = true;
                    DataBaseFlusher *flusher = FFlusher;
                    const QString file = FQueueFile;
                    QMetaObject::invokeMethod(
                        flusher, [flusher, file] { flusher->SetQueueFile(file); },
                        Qt::QueuedConnection);
                }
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
    // The flusher asks for its own attempt once it holds the row.
    DataBaseFlusher *flusher = FFlusher;
    QMetaObject::invokeMethod(
        flusher, [flusher, row] { flusher->AddInMemory(row); }, Qt::QueuedConnection);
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
    if (!ok) {
        FLastError = FTestTable.TakeLastError();
        DoCallBack(FLastError);
    } else if (FWaiting > 0) {
        // Whatever kept the rows waiting may be mended now.
        FFlusher->RequestFlush();
    }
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
