#include "DataBaseFlusher.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace {

constexpr qsizetype BatchBytes = 256 * 1024;

} // namespace

DataBaseFlusher::DataBaseFlusher(QString queueFile, DataBaseParams params, FlushTiming timing)
    : m_queueFile(std::move(queueFile))
    , m_params(std::move(params))
    , m_timing(timing)
    , m_retry(this)
    , m_retryMs(timing.firstRetryMs) {
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &DataBaseFlusher::Flush);
}

DataBaseFlusher::~DataBaseFlusher() = default;

void DataBaseFlusher::RequestFlush() {
    // By name: nothing of the caller's is handed to the other thread.
    if (!m_flushAsked.exchange(true))
        QMetaObject::invokeMethod(this, "Flush", Qt::QueuedConnection);
}

void DataBaseFlusher::RequestStop() {
    m_stopping = true;
    if (PlaylistTable *table = m_abortable.load())
        table->Abort();
}

void DataBaseFlusher::SetParams(const DataBaseParams &params) {
    m_params = params;
    if (m_table)
        m_table->SetParams(params);
    // New settings may be what the waiting rows need: try them soon.
    m_retryMs = m_timing.firstRetryMs;
    if (m_retry.isActive())
        m_retry.start(m_retryMs);
}

void DataBaseFlusher::SetQueueFile(const QString &queueFile) {
    if (queueFile == m_queueFile)
        return;
    m_queue.reset();
    m_storedUpTo = 0;
    m_queueFile = queueFile;
    // An attempt asked for before this call did not see the file's rows.
    RequestFlush();
}

void DataBaseFlusher::AddInMemory(const SongRow &row, bool unanswered) {
    m_memory.push_back(QueuedSongRow{0, row, unanswered});
    RequestFlush();
}

// Rows wait in memory only while the file cannot take them (a full disk): the
// first chance to write it takes them all, behind the rows already there.
void DataBaseFlusher::ReturnToFile() {
    if (m_memory.empty() || m_queueFile.isEmpty() || !m_queue)
        return;
    if (!m_queue->AppendAll(QList<QueuedSongRow>(m_memory.begin(), m_memory.end())))
        return;
    m_returned += qint64(m_memory.size());
    m_memory.clear();
    Q_EMIT ReturnedToFile(m_returned);
}

PlaylistTable &DataBaseFlusher::Table() {
    if (!m_table) {
        // Made here, on the flusher's thread, which its connection belongs to.
        m_table = std::make_unique<PlaylistTable>(
            [this](const QString &message) { Q_EMIT Message(message); });
        m_table->SetParams(m_params);
        m_abortable = m_table.get();
        if (m_stopping)
            m_table->Abort();
    }
    return *m_table;
}

SongQueue *DataBaseFlusher::Queue() {
    if (m_queueFile.isEmpty())
        return nullptr;
    // A file deleted under the program, or replaced, is done with: the rows
    // it held were carried into the new one, which is opened afresh.
    if (m_queue && m_queue->IsOpen() && !m_queue->IsStillOnDisk()) {
        m_queue.reset();
        m_storedUpTo = 0;
    }
    if (!m_queue)
        m_queue = std::make_unique<SongQueue>(m_queueFile);
    // The file appears with the first row the worker queues.
    if (!m_queue->IsOpen() && (!QFileInfo::exists(m_queueFile) || !m_queue->Open(false)))
        return nullptr;
    return m_queue.get();
}

bool DataBaseFlusher::NextBatch(Batch &batch, QString &fileError) {
    batch = Batch();
    // A file that is there but cannot be opened holds rows nobody can send:
    // that must be heard of, not taken for an empty queue. The rows in memory
    // go all the same.
    if (!Queue() && m_queue && QFileInfo::exists(m_queueFile))
        fileError = m_queue->LastError();
    if (SongQueue *queue = Queue()) {
        if (const auto rows = queue->Oldest(m_timing.batchRows))
            batch.rows = *rows;
        else
            fileError = queue->LastError();
    }
    if (batch.rows.isEmpty() && !m_memory.empty()) {
        batch.fromMemory = true;
        const size_t count = std::min(m_memory.size(), size_t(m_timing.batchRows));
        batch.rows = QList<QueuedSongRow>(m_memory.begin(), m_memory.begin() + qsizetype(count));
    }
    // A batch goes as one statement, which must stay well under the smallest
    // packet a server takes by default (1 MiB on MySQL 5); a row always goes.
    qsizetype bytes = 0;
    qsizetype keep = 0;
    for (const QueuedSongRow &queued : std::as_const(batch.rows)) {
        bytes += 3 * (queued.row.artist.size() + queued.row.title.size()) + 64;
        if (keep > 0 && bytes > BatchBytes)
            break;
        ++keep;
    }
    batch.rows.resize(keep);
    return true;
}

bool DataBaseFlusher::DropFront(const Batch &batch, int count) {
    if (count <= 0)
        return true;
    if (batch.fromMemory) {
        m_memory.erase(m_memory.begin(), m_memory.begin() + count);
        return true;
    }
    m_storedUpTo = std::max(m_storedUpTo, batch.rows.at(count - 1).id);
    return m_queue && m_queue->RemoveUpTo(m_storedUpTo);
}

void DataBaseFlusher::MarkUnanswered(const Batch &batch, int count) {
    if (count <= 0)
        return;
    if (batch.fromMemory) {
        for (int i = 0; i < count; ++i)
            m_memory[size_t(i)].unanswered = true;
        return;
    }
    if (m_queue)
        m_queue->MarkUnanswered(batch.rows.first().id, batch.rows.at(count - 1).id);
}

// Rows whose INSERT got no answer may be in the table already: each one found
// there leaves the queue instead of being sent again. False, with the reason in
// `error`, when the look-up or the queue failed.
bool DataBaseFlusher::SkipRowsAlreadyStored(Batch &batch, QString &error) {
    int skip = 0;
    while (skip < batch.rows.size() && !batch.fromMemory && batch.rows.at(skip).id <= m_storedUpTo)
        ++skip;
    QList<SongRow> unanswered;
    for (qsizetype i = skip; i < batch.rows.size() && batch.rows.at(i).unanswered; ++i)
        unanswered.append(batch.rows.at(i).row);
    if (!unanswered.isEmpty()) {
        const std::optional<int> held = Table().LeadingRowsHeld(unanswered);
        if (!held) {
            error = Table().LastError();
            return false;
        }
        skip += *held;
    }
    if (skip > 0) {
        if (!DropFront(batch, skip)) {
            error = m_queue ? m_queue->LastError() : QString();
            return false;
        }
        batch.rows.remove(0, skip);
    }
    return true;
}

qint64 DataBaseFlusher::Waiting() {
    qint64 waiting = qint64(m_memory.size());
    if (SongQueue *queue = Queue()) {
        if (const auto count = queue->Count())
            waiting += *count;
    }
    return waiting;
}

void DataBaseFlusher::Flush() {
    m_flushAsked = false;
    if (m_stopping)
        return;

    Queue();
    ReturnToFile();
    Batch batch;
    QString fileError;
    NextBatch(batch, fileError);
    if (batch.rows.isEmpty() && !fileError.isEmpty()) {
        Q_EMIT Message(fileError);
        Finish(false, fileError, 0);
        return;
    }
    if (batch.rows.isEmpty()) {
        // An attempt asked for while another was sending finds its rows gone:
        // nothing happened that anyone needs to hear of.
        m_retry.stop();
        m_retryMs = m_timing.firstRetryMs;
        if (m_lastWaiting != 0)
            Finish(true, QString(), 0);
        return;
    }

    PlaylistTable &table = Table();
    int saved = 0;
    bool ok = table.Connect() && table.CheckStructure();
    QString error;
    while (ok && !batch.rows.isEmpty() && !m_stopping) {
        if (!SkipRowsAlreadyStored(batch, error)) {
            ok = false;
            break;
        }
        if (!batch.rows.isEmpty()) {
            QList<SongRow> rows;
            rows.reserve(batch.rows.size());
            for (const QueuedSongRow &queued : std::as_const(batch.rows))
                rows.append(queued.row);
            // On disk before it goes: should the program die before the
            // answer, the next run looks for these rows before sending them.
            // A file that cannot take the mark (a full disk) does not hold
            // the rows back.
            if (!batch.fromMemory && m_queue)
                m_queue->MarkUnanswered(batch.rows.first().id, batch.rows.last().id);
            const PlaylistTable::InsertResult result = table.Insert(rows);
            saved += result.stored;
            if (!DropFront(batch, result.stored)) {
                error = m_queue ? m_queue->LastError() : QString();
                ok = false;
                break;
            }
            if (result.stored < rows.size()) {
                if (result.unanswered)
                    MarkUnanswered(batch, int(rows.size()));
                else if (!batch.fromMemory && m_queue)
                    // Refused with an answer: not in the table, nothing to
                    // look for before the next try.
                    m_queue->MarkUnanswered(batch.rows.at(result.stored).id, batch.rows.last().id,
                                            false);
                ok = false;
                break;
            }
        }
        QString fileError;
        NextBatch(batch, fileError);
        if (!fileError.isEmpty()) {
            error = fileError;
            ok = false;
        }
    }
    if (!ok && error.isEmpty())
        error = table.LastError();
    table.Disconnect();
    if (!ok)
        Q_EMIT Message(error);
    Finish(ok, error, saved);
}

void DataBaseFlusher::Finish(bool ok, const QString &error, int saved) {
    const qint64 waiting = Waiting();
    m_lastWaiting = waiting;
    if (ok || m_stopping) {
        m_retry.stop();
        m_retryMs = m_timing.firstRetryMs;
    } else {
        m_retry.start(m_retryMs);
        m_retryMs = std::min(m_retryMs * 2, m_timing.longestRetryMs);
    }
    Q_EMIT AttemptFinished(ok, error, waiting, saved,
                           saved > 0 ? QDateTime::currentDateTime() : QDateTime());
}

void DataBaseFlusher::Shutdown() {
    m_retry.stop();
    m_abortable = nullptr;
    m_table.reset();
    m_queue.reset();
}

bool DataBaseFlusher::ShutDownWithin(const QDeadlineTimer &deadline) {
    QMetaObject::invokeMethod(this, "ShutdownAndQuit", Qt::QueuedConnection);
    std::unique_lock lock(m_endLock);
    return m_ended.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(),
                              [this] { return m_shutDown; });
}

void DataBaseFlusher::ShutdownAndQuit() {
    Shutdown();
    QThread::currentThread()->quit();
    // Under the lock: the waiting thread may free this object as soon as it
    // sees the flag.
    const std::lock_guard lock(m_endLock);
    m_shutDown = true;
    m_ended.notify_all();
}
