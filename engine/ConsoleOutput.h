#pragma once

#include "EngineOutput.h"
#include "HealthEvent.h"
#include "LogPathNotice.h"

#include <optional>

class ServiceManager;

// The engine's output without a window: every result line, error and database
// message is one line on standard error, behind the local date and time
// ("2026-12-17 14:03:27 FTP update, ok!14:03:27"), so that a service log or a
// redirected file tells when it happened.
//
// When standard error is the journal, each line starts with its priority:
// errors and failed results at "err", the rest at "info". A ServiceManager,
// when given, hears of each outlet's result for systemd's status line.
class ConsoleOutput final : public EngineOutput {
public:
    enum class Priority { Info, Error };

    // Writes one stamped line.
    static void Line(const QString &text, Priority priority = Priority::Info);

    void SetServiceManager(ServiceManager *service) { m_service = service; }

    void Report(const OutletResult &result) override;
    void ReportError(const QString &message) override;
    void DataBaseMessage(const QString &message) override;
    // A log that went missing or unreadable, and its return, one line each.
    void CycleStarting(const QString &logPath) override;
    void CycleFailed(const OravineError &error, const QString &logPath) override;

private:
    // Reports a classified result to the service manager and writes its line.
    void Result(const QString &text, Outlet outlet, Outcome outcome);

    LogPathNotice m_logNotice;
    ServiceManager *m_service = nullptr;
    std::optional<Outlet> m_cycleFailure;
};
