#pragma once

#include "HealthEvent.h"

#include <QString>

// Whose result a message is and how it went. The database worker still
// reports in text; this sorts its messages for the light without changing them.

struct Classified {
    Outlet outlet;
    Outcome outcome;
};

// A message of the database worker: "Record saved to DB" and "N records saved
// to DB" worked, its progress messages and the rows waiting are notes,
// everything else is a failure.
Classified ClassifyDataBaseMessage(const QString &message);
