#pragma once

struct CommandLine;

// Runs the engine without a window (oravine --headless): a QCoreApplication,
// no display needed. Takes the same lock as the window; refuses a settings
// file that exists but cannot be read; SIGTERM and SIGINT save the settings
// and end it; SIGHUP and SIGUSR1 (sent by oravine --set) read the settings
// file again (the keys edited in it
// take effect) and says which keys changed. Returns the exit code: 0 after a clean save, 1 when the
// lock is held elsewhere or saving failed, 2 when the settings file cannot be read.
int RunHeadless(int &argc, char **argv, const CommandLine &commandLine);
