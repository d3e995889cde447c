#pragma once

#include "EngineOutput.h"
#include "HealthLogFile.h"
#include "HealthRecorder.h"
#include "LogPathNotice.h"
#include "OutletHealth.h"

#include <optional>

class ServiceManager;

// The engine's output without a window: every result line, error and database
// message is one line on standard error, behind the local date and time
// ("2026-12-17 14:03:27 FTP update, ok!14:03:27"), so that a service log or a
// redirected file tells when it happened. Each is also recorded in the health
// history, the same file the window keeps, so the last results outlive a
// restart and read alike whichever front end ran (and `--status` reads them).
//
// When standard error is the journal, each line starts with its priority:
// errors and failed results at "err", the rest at "info". A ServiceManager,
// when given, hears of each outlet's result for systemd's status line.
class ConsoleOutput final : public EngineOutput {
public:
    enum class Priority { Info, Error };

    // `historyFolder`: where history.log is kept; the window's folder unless a
    // test says otherwise.
    explicit ConsoleOutput(const QString &historyFolder = HealthLogFile::DefaultFolder());

    // Writes one stamped line.
    static void Line(const QString &text, Priority priority = Priority::Info);

    void SetServiceManager(ServiceManager *service) { m_service = service; }

    void Report(const OutletResult &result) override;
    void ReportError(const QString &message) override;
    void DataBaseMessage(const QString &message) override;
    void SetDataBaseWaiting(qint64 rows) override;
    void SetMessageArea(const QStringList &output) override;
    // A log that went missing or unreadable, and its return, one line each.
    void CycleStarting(const QString &logPath) override;
    void CycleFailed(const OravineError &error, const QString &logPath) override;

    const OutletHealth &Health() const { return m_health; }

private:
    // Tells the service manager of a result and writes its line.
    void Result(const QString &text, Outlet outlet, Outcome outcome);
    // The history file's failure, once, as a line: nobody sees the history
    // itself without a window.
    void TellFileFailure();

    LogPathNotice m_logNotice;
    OutletHealth m_health;
    HealthRecorder m_recorder;
    QString m_logPath; // of the cycle running, for its "read" record
    bool m_fileFailureTold = false;
    ServiceManager *m_service = nullptr;
    std::optional<Outlet> m_cycleFailure;
};
