#pragma once

struct CommandLine;

// Runs one command from a shell (--list, --get, --set, --set-file,
// --set-password, --render, --check, --status) with a QCoreApplication, no
// display needed, and returns its exit code: 0 done, 1 failed (for --check and
// --status: something active does not work), 2 a key or value refused, or a
// settings file that cannot be read. Results go to standard output, mistakes
// and notes to standard error behind "oravine: ".
int RunShellCommand(int &argc, char **argv, const CommandLine &commandLine);
