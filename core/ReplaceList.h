#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

// The user's replacement rules, one a line: from-text "||" to-text. Parsed once
// so a pass over a long log does not split the rule text again for every field.
class ReplaceRules {
public:
    // Lines end at CR LF, a lone CR or a lone LF. A line without "||", or with
    // nothing before its first "||", is kept out: it would change nothing.
    explicit ReplaceRules(QStringView ruleText);

    // Applies every rule in order to the output of the rules before it. Each rule
    // replaces all non-overlapping occurrences, left to right, without searching
    // its own inserted text again. Letters match by their simple upper-case
    // mapping, one character to one, so «é» matches «É».
    QString Apply(const QString &text) const;

    // Apply, bounded: gives nothing as soon as a rule would make the text longer
    // than maxChars (or than the text was to begin with, when that is more). The
    // check comes before each piece is added, so chained rules that double the
    // text («A||AA» many times over) stop before they spend the memory.
    std::optional<QString> Apply(const QString &text, qsizetype maxChars) const;

private:
    struct Rule {
        QString upperFrom; // from-text, already upper-cased
        QString to;
    };
    std::vector<Rule> m_rules;
};

// Applies the replacement rules (one rule a line: from-text "||" to-text) to
// one text, rule by rule, matching letters without regard to case.
QString ApplyReplaceList(const QString &text, const QString &rules);
