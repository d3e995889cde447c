#include "LogWatcher.h"

#include <QFileInfo>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

LogWatcher::LogWatcher(QObject *parent)
    : QObject(parent) {
    m_settle.setSingleShot(true);
    m_deadline.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &LogWatcher::OnSettled);
    connect(&m_deadline, &QTimer::timeout, this, &LogWatcher::OnSettled);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &LogWatcher::OnEvent);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &LogWatcher::OnEvent);
    // Without it (no inotify instance left) every write waits the full settle time.
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0) {
        m_finishedNotifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
        connect(m_finishedNotifier, &QSocketNotifier::activated, this,
                &LogWatcher::OnFinishedWrites);
    }
}

LogWatcher::~LogWatcher() {
    delete m_finishedNotifier;
    if (m_inotify >= 0)
        ::close(m_inotify);
}

std::optional<LogWatcher::Snapshot> LogWatcher::Take(const QString &path) {
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return std::nullopt;
    return Snapshot{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                    qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void LogWatcher::SetPath(const QString &path) {
    const QString absolute = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    // The owner may pass the same path again (each edit of the setting, each
    // settings load); that must not drop a change that is about to be reported.
    if (absolute == m_path)
        return;
    m_path = absolute;
    m_settle.stop();
    m_deadline.stop();
    m_finished.reset();
    m_reference = Take(m_path);
    Rearm();
}

void LogWatcher::SetEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_settle.stop();
    m_deadline.stop();
    m_finished.reset();
    m_reference = Take(m_path);
    Rearm();
}

void LogWatcher::SetSettleTime(int ms) {
    m_settleMs = std::max(1, ms);
}

bool LogWatcher::IsWatching() const {
    return m_watched.has_value() && m_watcher.files().contains(m_path);
}

void LogWatcher::Rearm() {
    const QStringList files = m_watcher.files();
    const QStringList folders = m_watcher.directories();
    if (!m_enabled || m_path.isEmpty()) {
        if (!files.isEmpty())
            m_watcher.removePaths(files);
        if (!folders.isEmpty())
            m_watcher.removePaths(folders);
        m_watched.reset();
        WatchFinishedWrites(QString());
        return;
    }

    // The folder tells of a log that is created, deleted or renamed over; when
    // the folder itself is missing, the nearest folder that exists tells of its
    // creation.
    QString folder = QFileInfo(m_path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString &watched : folders) {
        if (watched != folder)
            m_watcher.removePath(watched);
    }
    if (!m_watcher.directories().contains(folder) && QFileInfo(folder).isDir())
        m_watcher.addPath(folder);
    WatchFinishedWrites(QFileInfo(folder).isDir() ? folder : QString());

    // The file watch follows the file, not the name: after a rename over the
    // log it still sits on the old file and has to move to the new one.
    const std::optional<Snapshot> now = Take(m_path);
    const bool sameFile =
        now && m_watched && now->device == m_watched->device && now->inode == m_watched->inode;
    if (files.contains(m_path) && !sameFile)
        m_watcher.removePath(m_path);
    for (const QString &watched : files) {
        if (watched != m_path)
            m_watcher.removePath(watched);
    }
    if (now && !m_watcher.files().contains(m_path)) {
        if (m_watcher.addPath(m_path))
            m_watched = now;
        else
            m_watched.reset();
    } else if (!now) {
        m_watched.reset();
    }
}

void LogWatcher::WatchFinishedWrites(const QString &folder) {
    if (m_inotify < 0 || folder == m_finishedFolder)
        return;
    if (m_finishedWatch >= 0)
        ::inotify_rm_watch(m_inotify, m_finishedWatch);
    m_finishedWatch = -1;
    m_finishedFolder = folder;
    if (!folder.isEmpty())
        m_finishedWatch = ::inotify_add_watch(m_inotify, QFile::encodeName(folder).constData(),
                                              IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR);
}

void LogWatcher::OnEvent() {
    if (!m_enabled)
        return;
    Rearm();
    if (m_finished && Take(m_path) == m_finished)
        return; // a late report of the write already known to be finished
    m_finished.reset();
    m_settle.start(m_settleMs);
    if (!m_deadline.isActive())
        m_deadline.start(m_settleMs * MaxSettleTimes);
}

void LogWatcher::OnFinishedWrites() {
    // Events for the watch's folder only; a removed watch's leftovers carry
    // another descriptor.
    const QByteArray name = QFile::encodeName(QFileInfo(m_path).fileName());
    bool finished = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->wd == m_finishedWatch && event->len > 0 && !name.isEmpty() &&
                qstrcmp(event->name, name.constData()) == 0)
                finished = true;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    if (!finished || !m_enabled)
        return;
    Rearm();
    m_finished = Take(m_path);
    m_settle.start(std::min(m_settleMs, FinishedSettleMs));
    if (!m_deadline.isActive())
        m_deadline.start(m_settleMs * MaxSettleTimes);
}

void LogWatcher::OnSettled() {
    m_settle.stop();
    m_deadline.stop();
    m_finished.reset();
    if (!m_enabled)
        return;
    Rearm();
    const std::optional<Snapshot> now = Take(m_path);
    if (now == m_reference)
        return; // another file of the folder, or a change undone
    m_reference = now;
    Q_EMIT Changed();
}
