#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The error that leaves a handler and reaches the general error handling, which
// shows Message() in an error box. Message() is the exact text the user sees.
class OravineError : public std::exception {
public:
    explicit OravineError(QString message);

    const QString &Message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
