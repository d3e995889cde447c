#pragma once

#include "SongRow.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// Song rows waiting for the database server, first in first out, in one SQLite
// file that survives crashes and restarts: a row is on disk when Append returns
// true. Each instance has a connection of its own and belongs to the thread that
// opened it; several instances (one per thread) may share one file, SQLite locks
// it for them (a writer waits at most BusyTimeoutMs for another).
class SongQueue {
public:
    // A week off the air at one song a minute fits ten times over.
    static constexpr int DefaultLimit = 100000;
    static constexpr int BusyTimeoutMs = 5000;
    static constexpr const char *FileName = "songs-queue.sqlite";

    explicit SongQueue(QString filePath, int limit = DefaultLimit);
    // Closes and removes the connection.
    ~SongQueue();

    SongQueue(const SongQueue &) = delete;
    SongQueue &operator=(const SongQueue &) = delete;

    // Opens the file; with `create`, makes its folder, the file and its table
    // when missing, otherwise fails when there is no file. False with the
    // reason in LastError().
    bool Open(bool create);
    bool IsOpen() const;
    const QString &FilePath() const { return m_filePath; }
    const QString &LastError() const { return m_lastError; }

    // Commits the row at the end. When the queue then holds more rows than the
    // limit, the oldest rows leave in the same transaction and are appended to
    // *dropped (when given).
    bool Append(const SongRow &row, QList<SongRow> *dropped = nullptr);

    // The oldest `count` rows in order; nullopt on a failure.
    std::optional<QList<QueuedSongRow>> Oldest(int count);

    // Removes every row up to and including `lastId`.
    bool RemoveUpTo(qint64 lastId);

    // Marks the rows from `firstId` to `lastId` as sent without an answer (or,
    // with `on` false, as known not to be in the table).
    bool MarkUnanswered(qint64 firstId, qint64 lastId, bool on = true);

    // Commits the rows at the end in one transaction, each with its own mark;
    // no row is dropped for the limit.
    bool AppendAll(const QList<QueuedSongRow> &rows);

    // False once the file opened was deleted or another file took its name:
    // this connection then works on a file nobody will open again.
    bool IsStillOnDisk() const;

    // Whether the latest failure said the file is not a sound SQLite database.
    bool LastErrorIsDamage() const { return m_damaged; }

    std::optional<qint64> Count();

private:
    bool Exec(const QString &statement);
    bool Fail(const QString &what, const QString &reason);
    bool Fail(const QString &what, const QSqlError &error);

    QString m_filePath;
    int m_limit;
    QString m_connectionName;
    QSqlDatabase m_db;
    QString m_lastError;
    bool m_damaged = false;
    // The file as opened (device and inode); zero until then.
    quint64 m_device = 0;
    quint64 m_inode = 0;
};
