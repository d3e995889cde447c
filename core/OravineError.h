#pragma once

#include "OutletResult.h"

#include <QByteArray>
#include <QString>
#include <exception>

// The error that leaves a handler and reaches the general error handling, which
// shows Message() in an error box. Message() is the exact text the user sees.
// It also says whose failure it is, so the lights need not guess it from the
// text: the playout log's (with the few words its light shows and the bad song
// line), an outlet's, or else the window's.
class OravineError : public std::exception {
public:
    explicit OravineError(QString message, Outlet outlet = Outlet::Window, QString brief = {},
                          qsizetype line = 0);

    const QString &Message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    Outlet Where() const noexcept { return m_outlet; }
    // The light's words ("too large", "not found"); empty: the message itself.
    const QString &Brief() const noexcept { return m_brief; }
    // The playout log's song line (from 1) the error is about; 0: none.
    qsizetype Line() const noexcept { return m_line; }

private:
    QString m_message;
    QByteArray m_utf8;
    Outlet m_outlet;
    QString m_brief;
    qsizetype m_line;
};
