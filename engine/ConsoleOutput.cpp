#include "ConsoleOutput.h"

#include "ConsoleEcho.h"
#include "ErrorText.h"

#include <QDateTime>

ConsoleOutput::ConsoleOutput(const QString &historyFolder)
    : m_health(std::make_unique<HealthLogFile>(historyFolder))
    , m_recorder(m_health) {}

void ConsoleOutput::Line(const QString &text) {
    EchoToConsole(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
                  text);
}

void ConsoleOutput::Report(const OutletResult &result) {
    // A job a newer one replaced is for the history only, as in the window.
    if (result.outcome != Outcome::Skipped)
        Line(result.text);
    m_recorder.Result(result);
    TellFileFailure();
}

void ConsoleOutput::ReportError(const QString &message) {
    Line(ErrorBoxText(message));
    m_recorder.ErrorBox(message);
    TellFileFailure();
}

void ConsoleOutput::DataBaseMessage(const QString &message) {
    Line(QStringLiteral("Database: ") + message);
    m_recorder.DataBaseMessage(message);
    TellFileFailure();
}

void ConsoleOutput::SetDataBaseWaiting(qint64 rows) {
    m_health.SetQueuedRows(static_cast<int>(rows));
}

void ConsoleOutput::SetMessageArea(const QStringList &) {
    // A cycle shows its output only after it has read the whole log.
    m_recorder.LogRead(m_logPath);
    TellFileFailure();
}

void ConsoleOutput::CycleStarting(const QString &logPath) {
    m_logPath = logPath;
    if (const std::optional<QString> line = m_logNotice.Check(logPath))
        Line(*line);
    m_recorder.BeforeCycle(logPath);
    TellFileFailure();
}

void ConsoleOutput::CycleFailed(const OravineError &error, const QString &logPath) {
    m_recorder.CycleFailed(error, logPath);
    TellFileFailure();
}

void ConsoleOutput::TellFileFailure() {
    if (m_fileFailureTold || m_health.FileError().isEmpty())
        return;
    m_fileFailureTold = true;
    Line(QStringLiteral("The history file cannot be written (%1); the history is kept until the "
                        "program ends. Check the folder's permissions and free space.")
             .arg(m_health.FileError()));
}
