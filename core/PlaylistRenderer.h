#pragma once

#include "CodePage.h"
#include "PlaylistEntry.h"
#include "SizeLimits.h"

#include <QByteArray>
#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>

// Format value for HTML mode; every other value renders as Text.
inline constexpr int FormatHtml = 1;

// The six templates, each exactly as its setting holds it (lines joined by CR LF).
struct RenderTemplates {
    QString OutputMask;
    QString Header;
    QString PlayedBody;
    QString CurrentBody;
    QString UpcomingBody;
    QString Bottom;
};

// The design defaults of the six template settings.
RenderTemplates DefaultTemplates();

// Upper-case folding of one character in a locale, for matching placeholders
// without regard to case. A character whose upper case is longer than one
// character folds to itself.
class PlaceholderFolder {
public:
    explicit PlaceholderFolder(const QLocale &locale = QLocale::c());

    QChar Fold(QChar c) const;
    QString FoldText(const QString &text) const;

private:
    QChar FoldSlow(QChar c) const;

    QLocale m_locale;
    std::array<QChar, 128> m_ascii{};
};

// "The playlist entry for the song "<artist> - <title>" would be longer than
// <limit> characters, the limit for one entry" (long fields shown cut short).
QString EntryTooLongMessage(const PlaylistEntry &entry, qsizetype limit);

// "The playlist would be longer than <limit> characters, the limit for the
// whole output".
QString OutputTooLongMessage(qsizetype limit);

// Turns the entries of one pass into the output list. Use once per pass:
// BeginOutput, AddEntry for each entry in reader order, FinishOutput. The
// placeholders "%artist", "%title", "%duration" and "%tab" match in the case
// folding of the default locale at BeginOutput.
//
// The only failures are the size limits (limits.entryChars, limits.outputChars):
// since each placeholder is filled in the result of the one before, an artist
// made of many "%title" repeats the title that many times, and a long log
// makes a long list. Both are checked before the text is built; passing one
// throws OravineError with EntryTooLongMessage or OutputTooLongMessage.
class PlaylistRenderer {
public:
    explicit PlaylistRenderer(const SizeLimits &limits = SizeLimits());

    // Starts an empty list; in HTML mode (format == FormatHtml) the header is
    // its first entry. The templates are copied.
    void BeginOutput(int format, const RenderTemplates &templates);
    // Fills in the entry's template and places it: Played at position 1 (or
    // appended to an empty list), Current and Upcoming appended.
    void AddEntry(const PlaylistEntry &entry);
    // Appends the bottom in HTML mode and hands over the finished list.
    QStringList FinishOutput();

private:
    enum class Replaced { None, Some, TooLong };

    QString Fill(const QString &songTemplate, const PlaylistEntry &entry);
    Replaced ReplaceAll(QStringView source, const QString &placeholder, QStringView value,
                        QString &target) const;
    // Counts an entry of the text form (the entry and its CR LF) against the
    // output limit.
    void Count(const QString &entry);

    SizeLimits m_limits;
    qsizetype m_outputChars = 0;
    bool m_html = false;
    RenderTemplates m_templates;
    PlaceholderFolder m_folder;
    std::array<QString, 4> m_placeholders; // folded, in replacement order
    QStringList m_appended;                // appended entries, in order
    QStringList m_inserted;                // entries put at position 1, oldest first
    std::array<QString, 2> m_scratch;
};

// The text form of an output list: every entry followed by CR LF, as bytes of
// the code page without a byte-order mark ('?' for what an 8-bit page cannot
// hold; see CodePage). An empty list gives no bytes.
QByteArray OutputText(const QStringList &output, const CodePage &codePage = CodePage());
