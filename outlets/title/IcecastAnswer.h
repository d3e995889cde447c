#pragma once

#include "ServerText.h"

#include <QByteArray>
#include <QString>

// What an Icecast 2 server said in the body of its answer to a metadata update.
struct IcecastVerdict {
    bool confirmed = false; // the XML answer holds <return>1</return>
    QString message;        // the server's own words, or empty
};

// Reads the body of an answer to "/admin/metadata". Icecast answers an update
// with "<iceresponse><message>..</message><return>1</return></iceresponse>";
// its error pages are HTML ("<b>400 - Source does not exist</b>"). `message`
// is the XML <message> text or else the text of an HTML page's body, trimmed
// but otherwise as the server wrote it: a password in it must be masked
// before ServerTextAsOneLine. Never throws; any bytes are fine.
IcecastVerdict JudgeIcecastAnswer(const QByteArray &body);
