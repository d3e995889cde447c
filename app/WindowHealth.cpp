/*
 * Turns the window's events (result lines, database messages, error boxes, cycle failures and log
 * checks) into success or failure records per outlet in m_health. HealthClassify decides the
 * outlet and outcome, and this code adds path text. CycleFailed remembers its message, so that the
 * next ErrorBox with the same text is skipped once and not recorded twice.
 */
#include "WindowHealth.h"

#include "HealthClassify.h"
#include "OutletHealth.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Shown as an absolute native path, so a relative log path reveals where it resolved.
QString ShownPath(const QString &path) {
    return path.isEmpty() ? QStringLiteral("(no path)")
                          : QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString LogText(const QString &problem, const QString &path) {
    return QStringLiteral("%1 (%2)").arg(problem, ShownPath(path));
}

// Recognizes failure texts that LogText built from a path problem, which begin with the problem
// word followed by " (".
bool IsPathProblem(const QString &failureText) {
    for (const char16_t *problem : {u"not found (", u"is a folder (", u"cannot be read ("}) {
        if (failureText.startsWith(QStringView(problem)))
            return true;
    }
    return false;
}

} // namespace

void WindowHealth::ResultLine(const QString &line) {
    const Classified kind = ClassifyResultLine(line);
    m_health.Record(kind.outlet, kind.outcome, line);
}

void WindowHealth::FolderError(const QString &text) {
    m_health.Record(Outlet::Ftp, Outcome::Failure, text);
}

void WindowHealth::DataBaseMessage(const QString &message) {
    const Classified kind = ClassifyDataBaseMessage(message);
    m_health.Record(kind.outlet, kind.outcome, message);
}

void WindowHealth::ErrorBox(const QString &message) {
    // Only the box that directly follows the cycle error is skipped; any other box clears the
    // remembered message, so a later box with the same text is recorded.
    if (!m_cycleError.isNull() && message == m_cycleError) {
        m_cycleError = QString();
        return;
    }
    m_cycleError = QString();
    m_health.Record(Outlet::Window, Outcome::Failure, message);
}

void WindowHealth::BeforeCycle(const QString &logPath) {
    const QString problem = LogPathProblem(logPath);
    if (!problem.isEmpty()) {
        m_health.Record(Outlet::PlayoutLog, Outcome::Failure, LogText(problem, logPath), false);
        return;
    }
    // A log that is back may be older than the last one taken up, so no cycle
    // would read it to say so.
    const OutletStatus status = m_health.Status(Outlet::PlayoutLog);
    // Only a failure caused by the path is cleared here; other log failures stay until a cycle
    // reads the log.
    if (status.light == OutletStatus::Light::Failed && IsPathProblem(status.failureText))
        m_health.Record(Outlet::PlayoutLog, Outcome::Success,
                        QStringLiteral("can be read again (%1)").arg(ShownPath(logPath)));
}

void WindowHealth::LogRead(const QString &logPath) {
    m_health.Record(Outlet::PlayoutLog, Outcome::Success, LogText(QStringLiteral("read"), logPath));
}

void WindowHealth::CycleFailed(const QString &message, const QString &logPath,
                               const QString &replaceList) {
    const Classified kind = ClassifyCycleError(message);
    // Errors classified to the window are left for ErrorBox, which records them when their box is
    // shown.
    if (kind.outlet == Outlet::Window)
        return; // its box records it
    const QString text = kind.outlet == Outlet::PlayoutLog
                             ? LogText(LogProblemText(message, logPath, replaceList), logPath)
                             : message;
    m_health.Record(kind.outlet, Outcome::Failure, text);
    // Remembered so that the error box this message produces is not recorded a second time.
    m_cycleError = message;
}
