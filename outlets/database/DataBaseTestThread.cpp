#include "DataBaseTestThread.h"

#include <QThread>

DataBaseTestThread::DataBaseTestThread(const DataBaseParams &params, Report report,
                                       Finished finished)
    : m_report(std::move(report))
    , m_finished(std::move(finished)) {
    m_thread.reset(QThread::create([this, params] { Run(params); }));
    m_thread->setObjectName(QStringLiteral("Database test"));
    m_thread->start();
}

DataBaseTestThread::~DataBaseTestThread() {
    Abort();
    {
        // Told through our own lock: everything the thread did is then seen
        // here, also by the race detector, which cannot see into Qt's wait.
        std::unique_lock lock(m_mutex);
        m_endedChanged.wait(lock, [this] { return m_ended; });
    }
    m_thread->wait();
}

void DataBaseTestThread::Abort() {
    const std::lock_guard lock(m_mutex);
    m_aborted = true;
    if (m_table)
        m_table->Abort();
}

void DataBaseTestThread::Run(const DataBaseParams &params) {
    bool ok = false;
    QString error;
    {
        // Made here: its connection belongs to this thread.
        PlaylistTable table([this](const QString &message) {
            m_steps->Post([this, message] { m_report(message); });
        });
        table.SetParams(params);
        {
            const std::lock_guard lock(m_mutex);
            m_table = &table;
            if (m_aborted)
                table.Abort();
        }
        ok = table.Connect() && table.CheckStructure();
        table.Disconnect();
        if (!ok)
            error = table.TakeLastError();
        const std::lock_guard lock(m_mutex);
        m_table = nullptr;
    }
    m_steps->Post([this, ok, error] { m_finished(ok, error); });
    // Under the lock: the one waiting cannot go on, and destroy what is told
    // through, before this thread is done with it.
    const std::lock_guard lock(m_mutex);
    m_ended = true;
    m_endedChanged.notify_all();
}
