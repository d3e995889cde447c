#pragma once

#include "OutletResult.h"

#include <QDateTime>
#include <QString>

// One line of the history: when, whose, how it went, and the text as shown.
struct HealthEvent {
    QDateTime when;
    Outlet outlet = Outlet::Window;
    Outcome outcome = Outcome::Note;
    QString text;

    bool operator==(const HealthEvent &) const = default;
};

// The outlet's name as the window and the history file show it: "Playout log",
// "FTP", "Title update", "Database", "Window".
QString OutletName(Outlet outlet);
// "ok", "failed", "note" or "skipped".
QString OutcomeName(Outcome outcome);
