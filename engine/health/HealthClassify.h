#pragma once

#include "HealthEvent.h"

#include <QString>

// Whose result a message is and how it went. The outlets report in text (the
// result lines of the message area, the database worker's messages, the error
// boxes); these functions sort that text for the lights without changing it.

struct Classified {
    Outlet outlet;
    Outcome outcome;
};

// A result line of the message area: "FTP update, ok!…", "Error, can't connect
// to FTP server! …", "Shoutcast update, ok!…" and so on. Any other line is a
// note of the program itself (Outlet::Window).
Classified ClassifyResultLine(const QString &line);

// A message of the database worker: "Record saved to DB" and "N records saved
// to DB" worked, its progress messages and the rows waiting are notes,
// everything else is a failure.
Classified ClassifyDataBaseMessage(const QString &message);

// The message of an error box raised by a refresh cycle: the playout log's own
// failures (cannot be opened, broken UTF-8, a bad duration, too large), the FTP
// remote name or port, or else the program's own (Outlet::Window).
Classified ClassifyCycleError(const QString &message);

// What keeps the playout log at `path` from being read, in the few words its
// light shows: "not found", "is a folder", "cannot be read", or empty when it
// can be opened.
QString LogPathProblem(const QString &path);

// The light's words for a cycle error of the playout log: "line N: <message>"
// for a bad duration (N counted from 1, found by reading the log again with the
// same replacement rules), "too large", the path problem, or the message.
QString LogProblemText(const QString &message, const QString &path, const QString &replaceList);
