/*
 * Builds the error; what() returns a UTF-8 copy made from the message once it has been moved in.
 */
#include "OravineError.h"

#include <utility>

OravineError::OravineError(QString message, Outlet outlet, QString brief, qsizetype line)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
    , m_outlet(outlet)
    , m_brief(std::move(brief))
    , m_line(line) {}
