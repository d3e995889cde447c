#include "OravineError.h"

#include <utility>

OravineError::OravineError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8()) {}
