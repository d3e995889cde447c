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
#include <deque>
#include <vector>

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
// character folds to itself. An ASCII character is folded by the locale the
// first time it is asked for and remembered: a pass asks for a few.
class PlaceholderFolder {
public:
    explicit PlaceholderFolder(const QLocale &locale = QLocale::c());

    QChar Fold(QChar c) const;
    QString FoldText(const QString &text) const;

private:
    QChar FoldSlow(QChar c) const;

    QLocale m_locale;
    mutable std::array<QChar, 128> m_ascii{};
    mutable std::array<bool, 128> m_known{};
};

// text made safe to stand in an HTML page, appended to out: "<", ">", '"' and
// "'" always become character references ("&lt;", "&gt;", "&quot;", "&#39;"),
// and "&" becomes "&amp;" unless it already starts one: a name («&amp;»,
// «&frac12;»: a letter, then letters or digits, then ";"), a decimal
// («&#233;») or a hexadecimal («&#xE9;») number followed by ";". So a
// replacement rule «&||&amp;» keeps giving «&amp;».
void AppendHtmlEscaped(QString &out, QStringView text);
QString HtmlEscaped(QStringView text);

// "The playlist entry for the song "<artist> - <title>" would be longer than
// <limit> characters, the limit for one entry" (long fields shown cut short).
QString EntryTooLongMessage(const PlaylistEntry &entry, qsizetype limit);

// "The playlist would be longer than <limit> characters, the limit for the
// whole output".
QString OutputTooLongMessage(qsizetype limit);

// What a pass builds besides the filling in, and how.
struct RenderOptions {
    // [HTML Template] EscapeHtml: in HTML mode the placeholder values (after the
    // replacement rules) are put in through HtmlEscaped. The templates never are.
    bool EscapeHtml = false;
    // Build the output list.
    bool list = true;
    // Build its text form as well, as the entries come (see OutputText).
    bool text = false;
    CodePage textCodePage;
    // How many entries from the top of the list to keep apart for showing.
    qsizetype shownEntries = 0;
    // About how many bytes the text form will take (the log's size will do):
    // room for it is set aside at once instead of grown step by step.
    qsizetype expectedBytes = 0;
    // The songs' bytes (SongView::artistBytes, ...) are textCodePage's bytes
    // for their fields and are copied as they are.
    bool takesLogBytes = false;
};

// The result of one pass.
struct RenderedPlaylist {
    QStringList entries; // the output list (RenderOptions::list)
    QByteArray text;     // OutputText(list, textCodePage) (RenderOptions::text)
    QStringList shown;   // the first shownEntries entries of the list
    qsizetype count = 0; // how many entries the list holds
};

// Turns the entries of one pass into the output list. Use once per pass:
// BeginOutput, AddEntry (or AddSong) for each entry in reader order,
// FinishOutput (or Finish). The placeholders "%artist", "%title", "%duration"
// and "%tab" match in the case folding of the default locale at BeginOutput.
//
// Each template is cut once per pass into its text and its placeholders, so a
// song costs one copy of each piece; the placeholders are filled one after
// another in the result of the one before (an artist "%title" shows the title)
// exactly as the pieces give it, and where they would not (a value or a
// template whose "%" could start a placeholder across a piece), the song is
// filled the long way, one placeholder after the other.
//
// With RenderOptions::text the text form is built as the entries come, the
// played songs apart from the rest, and put together in list order at the end:
// in place, or for a long one in a new array while the parts are given back as
// they are copied, so the pass holds its output about once. Without
// RenderOptions::list no string per entry is kept; the entries to show are
// read back from the text form at the end where it gives them back.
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
    void BeginOutput(int format, const RenderTemplates &templates,
                     const RenderOptions &options = RenderOptions());
    // Fills in the entry's template and places it: Played at position 1 (or
    // appended to an empty list), Current and Upcoming appended.
    void AddEntry(const PlaylistEntry &entry);
    void AddSong(const SongView &song);
    // Appends the bottom in HTML mode and hands over the finished list.
    QStringList FinishOutput();
    // The same, with the text form and the entries to show.
    RenderedPlaylist Finish();

private:
    enum class Replaced { None, Some, TooLong };

    // A song template cut into text and placeholders (slot 0-3 in replacement
    // order, -1 for text, whose bytes in the code page are made once).
    struct Piece {
        int slot;
        QStringView text;
        QByteArray bytes;
        bool exact = true; // the bytes give the text back
    };
    struct Prepared {
        std::vector<Piece> pieces;
        std::array<qsizetype, 4> counts{}; // placeholders of each slot
        // False when a "%" of the template could make a placeholder together
        // with the value after it: the pieces then do not tell the result.
        bool byPieces = true;
        // A piece of text starts with the low or ends with the high half of
        // a surrogate pair, which a value beside it may complete.
        bool halfPairs = false;
        // All the text pieces' bytes give them back.
        bool exact = true;
    };

    // A byte array filled from the front and grown by doubling, without a
    // call into QByteArray for each entry.
    class Bytes {
    public:
        // Where `more` bytes may be written, after the used ones.
        char *Room(qsizetype more);
        void Used(qsizetype more) { m_used += more; }
        // Makes room for `more` bytes after the used ones.
        void Reserve(qsizetype more) { Room(more); }
        qsizetype Size() const { return m_used; }
        char *Data() { return m_data; }
        QByteArray Take();

    private:
        QByteArray m_bytes;
        char *m_data = nullptr;
        qsizetype m_used = 0;
    };

    Prepared Prepare(const QString &songTemplate) const;
    const Prepared &PreparedFor(EntryRole role, const QString **songTemplate) const;
    // Fills in the song: m_pieces (or m_entry, filled the long way) and m_size.
    void Fill(const SongView &song);
    void FillOneByOne(QStringView songTemplate, const std::array<QStringView, 4> &values,
                      const SongView &song);
    Replaced ReplaceAll(QStringView source, const QString &placeholder, QStringView value,
                        QString &target) const;
    [[noreturn]] void ThrowEntryTooLong(const SongView &song) const;
    // The filled entry as one text, in m_entry.
    QStringView EntryText();
    // Appends the filled entry and CR LF to `to`; false when the code page
    // cannot give it back.
    bool Encode(Bytes &to);
    // Counts an entry of the text form (the entry and its CR LF) against the
    // output limit.
    void Count(qsizetype entryChars);
    // Places the filled entry in the list, its text form and the shown entries.
    void Place(bool played);
    // Fills with a template that has no placeholders (header, bottom).
    void FillWith(const QString &text);
    void AssembleText(RenderedPlaylist &result);
    void AssembleLongText(QByteArray &text);
    void AssembleShown(RenderedPlaylist &result);

    SizeLimits m_limits;
    RenderOptions m_options;
    qsizetype m_outputChars = 0;
    bool m_html = false;
    RenderTemplates m_templates;
    PlaceholderFolder m_folder;
    std::array<QString, 4> m_placeholders; // folded, in replacement order
    std::array<Prepared, 4> m_prepared;    // output string, played, current, upcoming

    // The entry being filled: the pieces of m_byPieces with m_values in the
    // placeholders' places or, when that is null, m_entry; m_size characters
    // in all.
    const Prepared *m_byPieces = nullptr;
    std::array<QStringView, 4> m_values;
    std::array<QByteArrayView, 4> m_valueBytes; // null: encode the value
    bool m_allBytes = false;                    // none of them null
    qsizetype m_size = 0;
    QString m_entry;
    std::array<QString, 2> m_scratch; // filling one placeholder after the other
    std::array<QString, 3> m_escaped; // escaped artist, title, duration

    qsizetype m_appendedCount = 0;
    qsizetype m_insertedCount = 0;
    // The list: appended entries in order, and those put at position 1,
    // oldest first.
    QStringList m_appended;
    QStringList m_inserted;
    // The text form: appended entries (the first one ends at m_firstEnd), and
    // the played ones put at position 1, oldest first, each starting at its
    // offset in m_insertedStarts.
    Bytes m_appendedText;
    qsizetype m_firstEnd = 0;
    Bytes m_insertedText;
    std::vector<qsizetype> m_insertedStarts;
    // The entries to show when no list is kept: the first appended ones, and
    // of the latest ones put at position 1 those whose text form does not give
    // them back (the others are read back from it), by their number.
    struct Kept {
        qsizetype start = -1; // its text form in m_appendedText, or -1: text
        qsizetype end = -1;
        QString text;
    };
    std::vector<Kept> m_shownAppended;
    std::deque<std::pair<qsizetype, QString>> m_shownInserted;
};

// The text form of an output list: every entry followed by CR LF, as bytes of
// the code page without a byte-order mark ('?' for what an 8-bit page cannot
// hold; see CodePage). An empty list gives no bytes.
QByteArray OutputText(const QStringList &output, const CodePage &codePage = CodePage());
