/*
 * Keeps song rows in a SQLite table `songs`, where the autoincrement id gives the queue order.
 * Open registers a named connection for this instance, switches the file to WAL with full sync,
 * and creates the table. Append and AppendAll write inside transactions. Oldest reads from the
 * front, and RemoveUpTo and MarkUnanswered act on the id ranges that Oldest returned. Every
 * failure goes through Fail, which sets m_lastError and m_damaged and returns false. Dates and
 * times are stored as text in fixed formats, so whole-second values read back as they were
 * written.
 */
#include "SongQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

#include <sys/stat.h>

namespace {

const QString Driver = QStringLiteral("QSQLITE");
const QString DateFormat = QStringLiteral("yyyy-MM-dd");
const QString TimeFormat = QStringLiteral("HH:mm:ss");

// Qt keys connections by name, so each instance needs its own. The atomic counter keeps the names
// distinct when instances are made on several threads at once; the first two get "SongQueue-1" and
// "SongQueue-2".
QString NextConnectionName() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("SongQueue-%1").arg(++counter);
}

// A driver that gives no text would leave the message ending in ": " with nothing after it.
QString TextOf(const QSqlError &error) {
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// The text columns are NOT NULL, and Qt SQL binds a null QString as NULL, so it becomes an empty
// string instead.
QString NotNull(const QString &text) {
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

SongQueue::SongQueue(QString filePath, int limit)
    : m_filePath(std::move(filePath))
    , m_limit(limit)
    , m_connectionName(NextConnectionName()) {}

// The handle is dropped before removeDatabase, so the connection is no longer in use when it is
// removed. Only a connection that Open registered is removed.
SongQueue::~SongQueue() {
    const bool registered = m_db.isValid();
    m_db.close();
    m_db = QSqlDatabase();
    if (registered)
        QSqlDatabase::removeDatabase(m_connectionName);
}

// Clears the damage flag, so a plain failure never keeps the flag of an earlier one. For example:
// "The song queue /q/songs-queue.sqlite cannot be opened: there is no such file".
bool SongQueue::Fail(const QString &what, const QString &reason) {
    m_damaged = false;
    m_lastError = QStringLiteral("The song queue %1 %2: %3")
                      .arg(QDir::toNativeSeparators(m_filePath), what, reason);
    return false;
}

// The text overload runs first and resets m_damaged; the flag is then set from the native code
// alone.
bool SongQueue::Fail(const QString &what, const QSqlError &error) {
    Fail(what, TextOf(error));
    // SQLITE_CORRUPT and SQLITE_NOTADB: the file itself is broken.
    const QString code = error.nativeErrorCode();
    m_damaged = code == QStringLiteral("11") || code == QStringLiteral("26");
    return false;
}

bool SongQueue::Open(bool create) {
    if (IsOpen())
        return true;
    if (!QSqlDatabase::isDriverAvailable(Driver))
        return Fail(QStringLiteral("cannot be opened"),
                    QStringLiteral("the SQLite database driver (QSQLITE) is not available"));
    const QFileInfo info(m_filePath);
    // Without `create`, a missing file fails here instead of SQLite making a new empty one.
    if (!create && !info.exists())
        return Fail(QStringLiteral("cannot be opened"), QStringLiteral("there is no such file"));
    if (create && !QDir().mkpath(info.absolutePath()))
        return Fail(QStringLiteral("cannot be opened"), QStringLiteral("cannot create the folder"));

    // The connection is registered once; an Open after a failure reopens the same named
    // connection.
    if (!m_db.isValid()) {
        m_db = QSqlDatabase::addDatabase(Driver, m_connectionName);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
        m_db.setDatabaseName(m_filePath);
    }
    if (!m_db.open())
        return Fail(QStringLiteral("cannot be opened"), m_db.lastError());
    // WAL lets the thread that adds rows and the one that sends them work side
    // by side; FULL makes every commit reach the disk before it returns, so a
    // power cut loses no row a save has accepted.
    if (!Exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !Exec(QStringLiteral("PRAGMA synchronous=FULL")) ||
        !Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS songs ("
                             "id INTEGER PRIMARY KEY AUTOINCREMENT,"
                             " aired_date TEXT NOT NULL,"
                             " aired_time TEXT NOT NULL,"
                             " artist TEXT NOT NULL,"
                             " title TEXT NOT NULL,"
                             " unanswered INTEGER NOT NULL DEFAULT 0)"))) {
        // The file is closed again, so IsOpen stays false and the next call starts over. LastError
        // and the damage flag keep the failing statement's result.
        const QString error = m_lastError;
        const bool damaged = m_damaged;
        m_db.close();
        m_lastError = error;
        m_damaged = damaged;
        return false;
    }
    // The device and inode let IsStillOnDisk tell this file from one that later took its path.
    // When stat fails, both stay zero.
    struct stat status {};
    if (::stat(QFile::encodeName(m_filePath).constData(), &status) == 0) {
        m_device = quint64(status.st_dev);
        m_inode = quint64(status.st_ino);
    }
    return true;
}

bool SongQueue::IsStillOnDisk() const {
    struct stat status {};
    if (::stat(QFile::encodeName(m_filePath).constData(), &status) != 0)
        return false;
    // With no inode recorded, the path existing is all that is checked.
    return m_inode == 0 ||
           (quint64(status.st_dev) == m_device && quint64(status.st_ino) == m_inode);
}

bool SongQueue::IsOpen() const {
    return m_db.isValid() && m_db.isOpen();
}

bool SongQueue::Exec(const QString &statement) {
    QSqlQuery query(m_db);
    if (!query.exec(statement))
        return Fail(QStringLiteral("cannot be used"), query.lastError());
    return true;
}

// The insert, the count and any trim share one transaction: the new row and the removal of the
// oldest rows land together or not at all.
bool SongQueue::Append(const SongRow &row, QList<SongRow> *dropped) {
    if (!IsOpen() && !Open(true))
        return false;
    if (!m_db.transaction())
        return Fail(QStringLiteral("cannot be written"), m_db.lastError());
    // Each failing step rolls back, so no half-done insert or trim is left, and the failing
    // query's error is what gets reported.
    auto rollback = [this](const QSqlQuery &failed) {
        const QSqlError reason = failed.lastError();
        m_db.rollback();
        return Fail(QStringLiteral("cannot be written"), reason);
    };

    QSqlQuery insert(m_db);
    insert.prepare(QStringLiteral("INSERT INTO songs (aired_date, aired_time, artist, title)"
                                  " VALUES (?, ?, ?, ?)"));
    insert.addBindValue(row.date.toString(DateFormat));
    insert.addBindValue(row.hour.toString(TimeFormat));
    insert.addBindValue(NotNull(row.artist));
    insert.addBindValue(NotNull(row.title));
    if (!insert.exec())
        return rollback(insert);

    QSqlQuery count(m_db);
    if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM songs")) || !count.next())
        return rollback(count);
    // With the limit at 100000 and a count of 100003, excess is 3: the three lowest ids are read
    // into `gone`, and every row up to the third id is deleted.
    const qint64 excess = count.value(0).toLongLong() - m_limit;
    if (excess > 0) {
        QSqlQuery oldest(m_db);
        oldest.prepare(QStringLiteral("SELECT aired_date, aired_time, artist, title, id FROM songs"
                                      " ORDER BY id LIMIT ?"));
        oldest.addBindValue(excess);
        if (!oldest.exec())
            return rollback(oldest);
        qint64 lastId = 0;
        QList<SongRow> gone;
        while (oldest.next()) {
            gone.append(SongRow{QDate::fromString(oldest.value(0).toString(), DateFormat),
                                QTime::fromString(oldest.value(1).toString(), TimeFormat),
                                oldest.value(2).toString(), oldest.value(3).toString()});
            lastId = oldest.value(4).toLongLong();
        }
        QSqlQuery remove(m_db);
        // Deleting by "id <= lastId" works because AUTOINCREMENT ids only rise and are never
        // reused, so lower ids are older rows.
        remove.prepare(QStringLiteral("DELETE FROM songs WHERE id <= ?"));
        remove.addBindValue(lastId);
        if (!remove.exec())
            return rollback(remove);
        // The rows that left reach the caller only after their delete succeeded.
        if (dropped)
            dropped->append(gone);
    }
    if (!m_db.commit()) {
        const QSqlError reason = m_db.lastError();
        m_db.rollback();
        return Fail(QStringLiteral("cannot be written"), reason);
    }
    return true;
}

// When the queue is not open, this returns nullopt without setting LastError; an empty queue gives
// an empty list. The rows are read once, in id order, so the query is forward-only.
std::optional<QList<QueuedSongRow>> SongQueue::Oldest(int count) {
    if (!IsOpen())
        return std::nullopt;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id, aired_date, aired_time, artist, title, unanswered"
                                 " FROM songs ORDER BY id LIMIT ?"));
    query.addBindValue(count);
    if (!query.exec()) {
        Fail(QStringLiteral("cannot be read"), query.lastError());
        return std::nullopt;
    }
    QList<QueuedSongRow> rows;
    while (query.next()) {
        QueuedSongRow queued;
        queued.id = query.value(0).toLongLong();
        queued.row.date = QDate::fromString(query.value(1).toString(), DateFormat);
        queued.row.hour = QTime::fromString(query.value(2).toString(), TimeFormat);
        queued.row.artist = NotNull(query.value(3).toString());
        queued.row.title = NotNull(query.value(4).toString());
        queued.unanswered = query.value(5).toInt() != 0;
        rows.append(queued);
    }
    return rows;
}

// Meant for the last id of a batch from Oldest. The single DELETE is atomic without a transaction
// of its own.
bool SongQueue::RemoveUpTo(qint64 lastId) {
    if (!IsOpen())
        return false;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("DELETE FROM songs WHERE id <= ?"));
    query.addBindValue(lastId);
    if (!query.exec())
        return Fail(QStringLiteral("cannot be written"), query.lastError());
    return true;
}

// The range is inclusive at both ends, and ids with no row are simply skipped.
bool SongQueue::MarkUnanswered(qint64 firstId, qint64 lastId, bool on) {
    if (!IsOpen())
        return false;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("UPDATE songs SET unanswered = ? WHERE id >= ? AND id <= ?"));
    query.addBindValue(on ? 1 : 0);
    query.addBindValue(firstId);
    query.addBindValue(lastId);
    if (!query.exec())
        return Fail(QStringLiteral("cannot be written"), query.lastError());
    return true;
}

// An empty list still opens or creates the file and then returns true. The rows get new ids after
// the existing ones; their old ids are not kept, but each row's unanswered mark is.
bool SongQueue::AppendAll(const QList<QueuedSongRow> &rows) {
    if (!IsOpen() && !Open(true))
        return false;
    if (rows.isEmpty())
        return true;
    if (!m_db.transaction())
        return Fail(QStringLiteral("cannot be written"), m_db.lastError());
    QSqlQuery insert(m_db);
    insert.prepare(QStringLiteral("INSERT INTO songs (aired_date, aired_time, artist, title,"
                                  " unanswered) VALUES (?, ?, ?, ?, ?)"));
    // One prepared INSERT is reused, with fresh bindings for each row. A single failure rolls back
    // the whole batch, so either all rows are added or none.
    for (const QueuedSongRow &queued : rows) {
        insert.addBindValue(queued.row.date.toString(DateFormat));
        insert.addBindValue(queued.row.hour.toString(TimeFormat));
        insert.addBindValue(NotNull(queued.row.artist));
        insert.addBindValue(NotNull(queued.row.title));
        insert.addBindValue(queued.unanswered ? 1 : 0);
        if (!insert.exec()) {
            const QSqlError error = insert.lastError();
            m_db.rollback();
            return Fail(QStringLiteral("cannot be written"), error);
        }
    }
    if (!m_db.commit()) {
        const QSqlError error = m_db.lastError();
        m_db.rollback();
        return Fail(QStringLiteral("cannot be written"), error);
    }
    return true;
}

// Returns nullopt when the queue is not open or the count fails; only the failure sets LastError.
std::optional<qint64> SongQueue::Count() {
    if (!IsOpen())
        return std::nullopt;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM songs")) || !query.next()) {
        Fail(QStringLiteral("cannot be read"), query.lastError());
        return std::nullopt;
    }
    return query.value(0).toLongLong();
}
