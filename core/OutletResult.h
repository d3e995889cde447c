#pragma once

#include <QDateTime>
#include <QString>

// The parts of the program whose health the window shows, one light each, and
// the window itself for error boxes that belong to no outlet.
enum class Outlet { PlayoutLog, Ftp, TitleUpdate, Database, WebHook, Window };
inline constexpr Outlet LitOutlets[] = {Outlet::PlayoutLog, Outlet::Ftp, Outlet::TitleUpdate,
                                        Outlet::Database, Outlet::WebHook};

// A result that worked, one that failed, a message that is neither
// (progress of the database worker, for example), or a job that never ran
// because a newer one replaced it while it waited.
enum class Outcome { Success, Failure, Note, Skipped };

// What one piece of an outlet's work came to, as a value: whose it was, when it
// started and ended, how it went, and the text the message area (or a box)
// shows for it. Every display - message area, status bar, lights, history,
// standard error - is rendered from this; none reads the outcome back from text.
struct OutletResult {
    Outlet outlet = Outlet::Window;
    Outcome outcome = Outcome::Note;
    QDateTime started;
    QDateTime ended;
    QString text;
    // The text belongs in an error box rather than the message area (the FTP
    // folder the server refused).
    bool inBox = false;
    // A playout log's song line (counted from 1) that could not be read; 0: none.
    qsizetype line = 0;
    // A note that a failed job runs again: when (local time). Null otherwise.
    QDateTime retryAt = QDateTime();
};

// A result that starts and ends now.
OutletResult ResultNow(Outlet outlet, Outcome outcome, const QString &text);

// The status bar panel a result sets, or -1: the FTP upload's time in panel 1,
// the title update's in panel 3, each only when it worked.
int StatusPanelOf(const OutletResult &result);
// The panel's text: the result's end as a long time ("14:03:27").
QString StatusPanelText(const OutletResult &result);
