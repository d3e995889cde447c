#include "ConsoleOutput.h"

#include "ConsoleEcho.h"
#include "ErrorText.h"
#include "HealthClassify.h"
#include "PlayoutLogReader.h"
#include "ServiceManager.h"

#include <QDateTime>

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
    Result(result.text, result.outlet, result.outcome);
}

void ConsoleOutput::ReportError(const QString &message) {
    // A cycle's error said whose failure it is just before; any other error
    // is the program's own.
    const Outlet outlet = m_cycleFailure.value_or(Outlet::Window);
    m_cycleFailure.reset();
    Line(ErrorBoxText(message), Priority::Error);
    if (m_service)
        m_service->Result(outlet, Outcome::Failure, message);
}

void ConsoleOutput::CycleFailed(const OravineError &error, const QString &) {
    m_cycleFailure = error.Where();
}

void ConsoleOutput::DataBaseMessage(const QString &message) {
    const Classified result = ClassifyDataBaseMessage(message);
    Result(QStringLiteral("Database: ") + message, result.outlet, result.outcome);
}

void ConsoleOutput::CycleStarting(const QString &logPath) {
    if (const std::optional<QString> line = m_logNotice.Check(logPath)) {
        // The notice is either a problem or the log's return.
        const bool back = LogPathProblem(logPath).isEmpty();
        Result(*line, Outlet::PlayoutLog, back ? Outcome::Success : Outcome::Failure);
    }
}
