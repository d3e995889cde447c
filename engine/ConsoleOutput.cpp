#include "ConsoleOutput.h"

#include "ConsoleEcho.h"
#include "ErrorText.h"

#include <QDateTime>

void ConsoleOutput::Line(const QString &text) {
    EchoToConsole(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
                  text);
}

void ConsoleOutput::Report(const OutletResult &result) {
    Line(result.text);
}

void ConsoleOutput::ReportError(const QString &message) {
    Line(ErrorBoxText(message));
}

void ConsoleOutput::DataBaseMessage(const QString &message) {
    Line(QStringLiteral("Database: ") + message);
}

void ConsoleOutput::CycleStarting(const QString &logPath) {
    if (const std::optional<QString> line = m_logNotice.Check(logPath))
        Line(*line);
}
