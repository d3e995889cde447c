#pragma once

#include <QString>

// Copies a line of the message area to standard error, so an operator running
// the program from a terminal or a service manager sees what each outlet did.
void EchoToConsole(const QString &line);
