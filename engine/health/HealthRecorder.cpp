/*
 * Turns the engine's reports into records on the shared OutletHealth: outlet results, database
 * messages, error boxes and the steps of a refresh cycle. CycleFailed and ErrorBox share
 * m_cycleError, so a cycle error that CycleFailed recorded is skipped when the same text then
 * arrives as a box. BeforeCycle and LogRead keep the playout log's light in step with its path.
 */
#include "HealthRecorder.h"

#include "HealthClassify.h"
#include "OutletHealth.h"
#include "PlayoutLogReader.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString ShownPath(const QString &path) {
    return path.isEmpty() ? QStringLiteral("(no path)")
                          : QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString LightText(const QString &problem, const QString &path) {
    return QStringLiteral("%1 (%2)").arg(problem, ShownPath(path));
}

// Matches the start of a text built by LightText. For example, "not found (C:\logs\play.log)"
// begins with "not found (", so it counts as a path problem.
bool IsPathProblem(const QString &failureText) {
    for (const char16_t *problem : {u"not found (", u"is a folder (", u"cannot be read ("}) {
        if (failureText.startsWith(QStringView(problem)))
            return true;
    }
    return false;
}

} // namespace

void HealthRecorder::Result(const OutletResult &result) {
    m_health.Record(result.outlet, result.outcome, result.text);
    if (result.retryAt.isValid())
        m_health.SetRetryAt(result.outlet, result.retryAt);
}

void HealthRecorder::DataBaseMessage(const QString &message) {
    const Classified kind = ClassifyDataBaseMessage(message);
    m_health.Record(kind.outlet, kind.outcome, message);
}

void HealthRecorder::ErrorBox(const QString &message) {
    // Only the box that comes right after CycleFailed is compared. Every box clears the stored
    // text, so a later box with the same words is recorded.
    if (!m_cycleError.isNull() && message == m_cycleError) {
        m_cycleError = QString();
        return;
    }
    m_cycleError = QString();
    m_health.Record(Outlet::Window, Outcome::Failure, message);
}

void HealthRecorder::BeforeCycle(const QString &logPath) {
    const QString problem = LogPathProblem(logPath);
    if (!problem.isEmpty()) {
        // With repeat false, the same reason on every tick is recorded once. A new reason or a new
        // path gives a new text, which is recorded.
        m_health.Record(Outlet::PlayoutLog, Outcome::Failure, LightText(problem, logPath), false);
        return;
    }
    // A log that is back may be older than the last one taken up, so no cycle
    // would read it to say so.
    const OutletStatus status = m_health.Status(Outlet::PlayoutLog);
    if (status.light == OutletStatus::Light::Failed && IsPathProblem(status.failureText))
        m_health.Record(Outlet::PlayoutLog, Outcome::Success,
                        QStringLiteral("can be read again (%1)").arg(ShownPath(logPath)));
}

void HealthRecorder::LogRead(const QString &logPath) {
    m_health.Record(Outlet::PlayoutLog, Outcome::Success,
                    LightText(QStringLiteral("read"), logPath));
}

void HealthRecorder::CycleFailed(const OravineError &error, const QString &logPath) {
    // Window errors leave m_cycleError as it was, so the box that follows is recorded by ErrorBox.
    if (error.Where() == Outlet::Window)
        return; // its box records it
    const QString brief = error.Brief().isEmpty() ? error.Message() : error.Brief();
    const QString text =
        error.Where() == Outlet::PlayoutLog ? LightText(brief, logPath) : error.Message();
    m_health.Record(error.Where(), Outcome::Failure, text);
    m_cycleError = error.Message();
}
