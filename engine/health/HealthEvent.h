#pragma once

#include <QDateTime>
#include <QString>

// The parts of the program whose health the window shows, one light each, and
// the window itself for error boxes that belong to no outlet.
enum class Outlet { PlayoutLog, Ftp, TitleUpdate, Database, WebHook, Window };
inline constexpr Outlet LitOutlets[] = {Outlet::PlayoutLog, Outlet::Ftp, Outlet::TitleUpdate,
                                        Outlet::Database, Outlet::WebHook};

// A result that worked, one that failed, or a message that is neither
// (progress of the database worker, for example).
enum class Outcome { Success, Failure, Note };

// One line of the history: when, whose, how it went, and the text as shown.
struct HealthEvent {
    QDateTime when;
    Outlet outlet = Outlet::Window;
    Outcome outcome = Outcome::Note;
    QString text;

    bool operator==(const HealthEvent &) const = default;
};

// The outlet's name as the window and the history file show it: "Playout log",
// "FTP", "Title update", "Database", "Web hook", "Window".
QString OutletName(Outlet outlet);
// "ok", "failed" or "note".
QString OutcomeName(Outcome outcome);
