#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <cstdint>
#include <optional>
#include <vector>

// The user's replacement rules, one a line: from-text "||" to-text. Parsed once
// per pass, with what rejects a rule cheaply: a text in which the first two
// characters of a rule's from-text (folded) never stand side by side cannot
// hold it, so most lines of a long log are looked at once, not once per rule
// and field, and their fields are never copied.
class ReplaceRules {
public:
    // Lines end at CR LF, a lone CR or a lone LF. A line without "||", or with
    // nothing before its first "||", is kept out: it would change nothing.
    explicit ReplaceRules(QStringView ruleText);

    // The two buffers Apply writes into; keep one per caller and pass it to
    // every call, so a pass allocates only while its fields grow.
    struct Work {
        QString a;
        QString b;
    };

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

    // One bit per rule, in rule order.
    using Mask = QVarLengthArray<std::uint64_t, 2>;

    // The rules that may apply somewhere in a text, and whether it is all
    // ASCII. What holds for a text holds for each piece cut out of it at
    // characters (not inside a surrogate pair), such as the fields of a song
    // line: a line with no candidate is done with at once.
    struct Scan {
        Mask candidates;
        bool ascii = true;
        bool Any() const {
            for (const std::uint64_t word : candidates) {
                if (word != 0)
                    return true;
            }
            return false;
        }
    };
    void ScanText(QStringView text, Scan &scan) const;
    // ScanText of the text these bytes are, when they are all ASCII (one unit
    // a byte, as in every code page and in UTF-8), eight at a time. False,
    // and scan left to ScanText, for bytes above ASCII or for rules that do
    // not allow it.
    bool ScanAscii(QByteArrayView bytes, Scan &scan) const;

    // The bounded Apply without copies: the result is text itself when no rule
    // changes it, otherwise a view into one of work's buffers, valid until work
    // is used again. scan, when given, is ScanText of text or of a text it was
    // cut out of.
    std::optional<QStringView> Apply(QStringView text, qsizetype maxChars, Work &work,
                                     const Scan *scan = nullptr) const;

    // Whether some rule puts a "%" in.
    bool InsertsPercent() const;

private:
    struct Rule {
        QString upperFrom; // from-text, already upper-cased
        QString to;
        // ASCII without letters: in a text of ASCII it matches only itself.
        bool plain = false;
    };

    // The rules whose from-text may stand in text: those whose first two
    // characters (or only one) stand side by side in it. Returns true when
    // text is all ASCII.
    bool Candidates(QStringView text, Mask &mask) const;
    // The masks of the rules whose from-text starts with the unit at i of
    // text, and of those whose second unit it is (empty ones for none).
    void MasksAt(const char16_t *text, qsizetype size, qsizetype i, const std::uint64_t **first,
                 const std::uint64_t **second) const;
    // Where the next occurrence of rule's from-text starts at or after from, or -1.
    static qsizetype Find(QStringView text, qsizetype from, const Rule &rule, bool ascii);

    std::vector<Rule> m_rules;
    qsizetype m_words = 0;                // words of a Mask
    std::vector<std::uint64_t> m_none;    // a Mask of no rule
    std::vector<std::uint64_t> m_singles; // rules whose from-text is one unit
    // By the unit a text holds, folded: the rules it starts and those whose
    // second unit it is. A table for ASCII, a short list for the rest.
    std::vector<std::uint64_t> m_asciiFirst;
    std::vector<std::uint64_t> m_asciiSecond;
    std::vector<char16_t> m_otherUnits;
    std::vector<std::uint64_t> m_otherFirst;
    std::vector<std::uint64_t> m_otherSecond;
    // What ScanAscii looks for: per rule that can match in ASCII text, the
    // bytes that fold to its first unit (and to its second), each repeated
    // over a word.
    struct Probe {
        std::uint64_t firsts[2];
        std::uint64_t seconds[2];
        std::uint64_t bit;   // the rule's bit in the first word of a Mask
        bool single = false; // a from-text of one unit
        bool cased[2] = {};  // firsts[1], seconds[1] are used: a letter
    };
    std::vector<Probe> m_probes;
    // The same, for telling at once whether any of them is there: the bytes
    // that alone make a candidate, and the pairs.
    struct QuickPair {
        std::uint64_t firsts[2];
        std::uint64_t seconds[2];
        bool cased[2];
    };
    std::vector<std::uint64_t> m_quickSingles;
    std::vector<QuickPair> m_quickPairs;
    bool m_asciiScan = false; // few enough rules for ScanAscii
};

// Applies the replacement rules (one rule a line: from-text "||" to-text) to
// one text, rule by rule, matching letters without regard to case.
QString ApplyReplaceList(const QString &text, const QString &rules);
