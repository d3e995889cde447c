#include "TypingLengthLimit.h"

#include <QLineEdit>

TypingLengthLimit::TypingLengthLimit(QLineEdit *field, int limit)
    : QValidator(field)
    , m_limit(limit)
    , m_length(field->text().size()) {
    field->setValidator(this);
    // During validate() the field already holds the candidate text, so the
    // length before the edit is kept here.
    connect(field, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_length = text.size(); });
}

QValidator::State TypingLengthLimit::validate(QString &input, int &) const {
    if (input.size() > m_limit && input.size() > m_length)
        return Invalid;
    return Acceptable;
}
