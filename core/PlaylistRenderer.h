#pragma once

#include "PlaylistEntry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Format value for HTML mode; every other value renders as Text.
inline constexpr int FormatHtml = 1;

// The six templates, each exactly as its control holds it (lines joined by CR LF).
struct RenderTemplates {
    QString OutputString;
    QString Header;
    QString Played;
    QString Current;
    QString Upcoming;
    QString Bottom;
};

// The design defaults of the six template controls.
RenderTemplates DefaultTemplates();

// Turns the entries of one pass into the output list. Use once per pass:
// BeginOutput, AddEntry for each entry in reader order, FinishOutput.
class PlaylistRenderer {
public:
    void BeginOutput(int format, const RenderTemplates &templates);
    void AddEntry(const PlaylistEntry &entry);
    QStringList FinishOutput();

private:
    bool m_html = false;
    RenderTemplates m_templates;
    QStringList m_output;
};

// The text form of an output list: every entry followed by CR LF, as
// Windows-1252 bytes without a byte-order mark.
QByteArray OutputText(const QStringList &output);
