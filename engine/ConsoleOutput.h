#pragma once

#include "EngineOutput.h"
#include "LogPathNotice.h"

// The engine's output without a window: every result line, error and database
// message is one line on standard error, behind the local date and time
// ("2026-12-17 14:03:27 FTP update, ok!14:03:27"), so that a service log or a
// redirected file tells when it happened.
class ConsoleOutput final : public EngineOutput {
public:
    // Writes one stamped line.
    static void Line(const QString &text);

    void Report(const OutletResult &result) override;
    void ReportError(const QString &message) override;
    void DataBaseMessage(const QString &message) override;
    // A log that went missing or unreadable, and its return, one line each.
    void CycleStarting(const QString &logPath) override;

private:
    LogPathNotice m_logNotice;
};
