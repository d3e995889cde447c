#pragma once

#include "OravineError.h"
#include "OutletResult.h"

#include <QString>
#include <QStringList>

// Where the engine's results go: the window's controls and boxes, or standard
// error when it runs without a window. Only the result lines, the errors and
// the database messages must be shown; the rest is for a window to display.
class EngineOutput {
public:
    virtual ~EngineOutput() = default;

    // One result of an outlet: its line ("FTP update, ok!14:03:27", ...) or,
    // with inBox, the FTP folder the server refused, which a window shows in a
    // box titled "Error".
    virtual void Report(const OutletResult &result) = 0;
    // An error that ended a handler (the general error handling): the text is
    // the error's message, without the closing full stop a box adds.
    virtual void ReportError(const QString &message) = 0;
    // A progress or error message of the database worker.
    virtual void DataBaseMessage(const QString &message) = 0;

    virtual void SetStatusPanel(int, const QString &) {}
    // Rows that wait in the database queue for the server (0: none); the
    // change itself also comes as a DataBaseMessage line.
    virtual void SetDataBaseWaiting(qint64) {}
    virtual void SetCurrentSong(const QString &) {}
    virtual void SetMessageArea(const QStringList &) {}
    virtual void SetUploadButtonEnabled(bool) {}
    // Shows the preview file (only the window's "Test HTML" asks for one).
    virtual void OpenPreview(const QString &) {}

    // Around each refresh cycle, for a record of the playout log's health: the
    // log about to be looked at, and the error a cycle ended with (reported
    // through ReportError right after); the error says whose failure it is.
    virtual void CycleStarting(const QString & /*logPath*/) {}
    virtual void CycleFailed(const OravineError & /*error*/, const QString & /*logPath*/) {}
};
