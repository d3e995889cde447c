#pragma once

#include <QValidator>

class QLineEdit;

// Limits what the user types into a field to `limit` characters, without
// cutting a longer text that the program puts there (a stored setting): a
// line edit's own maxLength would cut that too. An over-long text can still be
// shortened by typing; it just cannot grow.
class TypingLengthLimit final : public QValidator {
public:
    TypingLengthLimit(QLineEdit *field, int limit);

    State validate(QString &input, int &position) const override;

private:
    int m_limit;
    qsizetype m_length;
};
