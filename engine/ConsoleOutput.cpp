#include "ConsoleOutput.h"

#include "ConsoleEcho.h"
#include "ErrorText.h"
#include "HealthClassify.h"
#include "PlayoutLogReader.h"
#include "ServiceManager.h"

#include <QDateTime>

ConsoleOutput::ConsoleOutput(const QString &historyFolder)
    : m_health(std::make_unique<HealthLogFile>(historyFolder))
    , m_recorder(m_health) {}

void ConsoleOutput::Line(const QString &text, Priority priority) {
    // Asked once: the stream does not change while the program runs.
    static const bool journal = ServiceManager::ErrorStreamIsJournal();
    const QString level = !journal                      ? QString()
                          : priority == Priority::Error ? QStringLiteral("<3>")
                                                        : QStringLiteral("<6>");
    // The journal takes each line on its own: the lines of a message after
    // its first carry the same priority.
    QString lines = text;
    if (journal)
        lines.replace(QLatin1Char('\n'), QLatin1Char('\n') + level);
    EchoToConsole(level +
                  QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
                  lines);
}

void ConsoleOutput::Result(const QString &text, Outlet outlet, Outcome outcome) {
    Line(text, outcome == Outcome::Failure ? Priority::Error : Priority::Info);
    if (m_service)
        m_service->Result(outlet, outcome, text);
}

void ConsoleOutput::Report(const OutletResult &result) {
    // A job a newer one replaced is for the history only, as in the window.
    if (result.outcome != Outcome::Skipped)
        Result(result.text, result.outlet, result.outcome);
    m_recorder.Result(result);
    TellFileFailure();
}

void ConsoleOutput::ReportError(const QString &message) {
    // A cycle's error said whose failure it is just before; any other error
    // is the program's own.
    const Outlet outlet = m_cycleFailure.value_or(Outlet::Window);
    m_cycleFailure.reset();
    Line(ErrorBoxText(message), Priority::Error);
    if (m_service)
        m_service->Result(outlet, Outcome::Failure, message);
    m_recorder.ErrorBox(message);
    TellFileFailure();
}

void ConsoleOutput::DataBaseMessage(const QString &message) {
    const Classified result = ClassifyDataBaseMessage(message);
    Result(QStringLiteral("Database: ") + message, result.outlet, result.outcome);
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
    if (const std::optional<QString> line = m_logNotice.Check(logPath)) {
        // The notice is either a problem or the log's return.
        const bool back = LogPathProblem(logPath).isEmpty();
        Result(*line, Outlet::PlayoutLog, back ? Outcome::Success : Outcome::Failure);
    }
    m_recorder.BeforeCycle(logPath);
    TellFileFailure();
}

void ConsoleOutput::CycleFailed(const OravineError &error, const QString &logPath) {
    m_cycleFailure = error.Where();
    m_recorder.CycleFailed(error, logPath);
    TellFileFailure();
}

void ConsoleOutput::TellFileFailure() {
    if (m_fileFailureTold || m_health.FileError().isEmpty())
        return;
    m_fileFailureTold = true;
    Line(QStringLiteral("The history file cannot be written (%1); the history is kept until the "
                        "program ends. Check the folder's permissions and free space.")
             .arg(m_health.FileError()),
         Priority::Error);
}
