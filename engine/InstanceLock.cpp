#include "InstanceLock.h"

#include <QDir>
#include <QFileInfo>

InstanceLock::InstanceLock(const QString &settingsPath)
    : m_settingsPath(QFileInfo(settingsPath).absoluteFilePath())
    , m_lock(std::make_unique<QLockFile>(m_settingsPath + QStringLiteral(".lock"))) {
    // Never by age: a station runs for months, and its lock must not go
    // stale while it does. A dead holder is still found by its process id.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

std::optional<QString> InstanceLock::Take() {
    if (m_lock->isLocked() || m_lock->tryLock(0))
        return std::nullopt;
    if (m_lock->error() != QLockFile::LockFailedError)
        return std::nullopt;
    qint64 pid = 0;
    QString host;
    QString application;
    m_lock->getLockInfo(&pid, &host, &application);
    return QStringLiteral("Oravine is already running with %1 (process %2).")
        .arg(QDir::toNativeSeparators(m_settingsPath))
        .arg(pid);
}
