#include "InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

// Far beyond any sane chain of links; a loop ends here instead of forever.
constexpr int LinkLimit = 40;

// Why no file can be made in `folder`, in the system's words.
QString FolderProblem(const QString &folder) {
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return qt_error_string(errno);
    return QStringLiteral("the lock file cannot be made there");
}

} // namespace

QString InstanceLock::CanonicalPath(const QString &settingsPath) {
    QString path = QFileInfo(settingsPath).absoluteFilePath();
    const QString existing = QFileInfo(path).canonicalFilePath();
    if (!existing.isEmpty())
        return existing;
    // A link to a file not made yet: the first save writes the target, so
    // the target is what two names must agree on.
    for (int hop = 0; hop < LinkLimit; ++hop) {
        const QFileInfo info(path);
        if (!info.isSymLink())
            break;
        path = QFileInfo(info.absolutePath(), info.symLinkTarget()).absoluteFilePath();
    }
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

InstanceLock::InstanceLock(const QString &settingsPath)
    : m_settingsPath(CanonicalPath(settingsPath))
    , m_lock(std::make_unique<QLockFile>(m_settingsPath + QStringLiteral(".lock"))) {
    // Never by age: a station runs for months, and its lock must not go
    // stale while it does. A dead holder is still found by its process id.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

std::optional<QString> InstanceLock::Take() {
    if (m_lock->isLocked() || m_lock->tryLock(0))
        return std::nullopt;
    if (m_lock->error() != QLockFile::LockFailedError) {
        // Without a lock nothing keeps a second copy off this file; and a
        // folder that takes no lock file takes no saved settings either.
        const QString folder = QFileInfo(m_settingsPath).absolutePath();
        return QStringLiteral("Oravine cannot lock its settings %1: no lock file can be made in "
                              "the folder %2 (%3).")
            .arg(QDir::toNativeSeparators(m_settingsPath), QDir::toNativeSeparators(folder),
                 FolderProblem(folder));
    }
    qint64 pid = 0;
    QString host;
    QString application;
    m_lock->getLockInfo(&pid, &host, &application);
    return QStringLiteral("Oravine is already running with %1 (process %2).")
        .arg(QDir::toNativeSeparators(m_settingsPath))
        .arg(pid);
}

std::optional<qint64> InstanceLock::RunningHolder(const QString &settingsPath) {
    QLockFile lock(CanonicalPath(settingsPath) + QStringLiteral(".lock"));
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application) || pid <= 0 || pid == ::getpid())
        return std::nullopt;
    // A lock left by a process that no longer runs names nobody to tell.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return std::nullopt;
    return pid;
}
