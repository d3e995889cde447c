// The FTP upload against scripted servers that never finish: every wait ends
// at its limit with a line that says what the server did.
#include "FtpClient.h"
#include "FtpTestSupport.h"
#include "FtpUpload.h"
#include "LoopbackPort.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ftptest;

namespace {

// Logged in, then "PORT" and "LIST" answered with 150 and the data
// connection opened.
const QString ToTheListing = LoggedIn + u"send 200 Port set\n"
                                        u"expect\nsend 150 Here it comes\n"
                                        u"data-connect\n"_s;

// An empty listing, then "PORT" and "STOR" answered with 150 and the data
// connection opened.
const QString ToTheUpload = ToTheListing + u"data-close\nsend 226 Done\n"
                                           u"expect\nsend 200 Port set\n"
                                           u"expect\nsend 150 Send it\n"
                                           u"data-connect\n"_s;

const QString ListLine = u"-rw-r--r-- 1 u g 3 Mar  1 10:00 playing1_A.log"_s;

struct Case {
    const char *name;
    QString script;
    QString message;
    int replyMs = 1000;
    int dataConnectionMs = 5000;
};

// A preliminary reply every 200 ms for as long as the peer lives (30 s): a
// limit that started again at each one would never run out, and the upload
// would end only when the peer closes, with another text.
const QString Endless = u"repeat 200 30 "_s;

TEST(FtpLimitsTest, EndlessServersStopAtTheLimit) {
    // Each script would go on for 5 s or more; the client must give up at its
    // limit of 1 s and say why, instead of waiting for the server to stop.
    const std::vector<Case> cases = {
        {"preliminary replies forever instead of a greeting", Endless + u"120 Wait a moment"_s,
         u"The server sent no final reply within 1 s"_s},
        {"preliminary replies as fast as the line carries them", u"flood 120 Wait"_s,
         u"The server sent no final reply within 1 s"_s},
        {"preliminary replies forever after USER",
         u"send 220 Hello\nexpect\n"_s + Endless + u"120 Wait a moment"_s,
         u"The server sent no final reply within 1 s"_s},
        {"preliminary replies forever after the listing",
         ToTheListing + u"data-send "_s + ListLine + u"\ndata-close\n"_s + Endless +
             u"150 Still busy"_s,
         u"The server sent no final reply within 1 s"_s},
        {"preliminary replies forever after the upload",
         ToTheUpload + u"sleep 200\ndata-close\n"_s + Endless + u"120 Still busy"_s,
         u"The server sent no final reply within 1 s"_s},
        {"preliminary replies forever and no data connection",
         ToTheListing.section(u"data-connect"_s, 0, 0) + u"repeat 100 5 150 Soon"_s,
         u"The server did not open the data connection within 300 ms"_s, 1000, 300},
        {"a listing at one byte every 100 ms", ToTheListing + u"data-drip 100 5"_s,
         u"The server did not send the whole listing within 1 s"_s},
        {"an endless listing", ToTheListing + u"data-flood "_s + ListLine,
         u"The folder listing is larger than 16 MiB"_s, 20000},
        {"an endless multi-line greeting", u"send 220-Hello\nflood 220-and more"_s,
         u"The server's reply is longer than 1 MiB"_s, 20000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UploadAgainst(c.script, c.replyMs, c.dataConnectionMs, false),
                  QStringList{ErrorLine + c.message});
    }
}

TEST(FtpLimitsTest, TlsThatNeverStartsEndsTheUpload) {
    const QString agreed = u"send 220 Hello\nexpect\nsend 234 Go ahead"_s;
    const std::vector<Case> cases = {
        {"silence after agreeing", agreed + u"\nsleep 5000"_s,
         u"The TLS handshake with the server did not finish within 1 s"_s},
        // Text after the go-ahead would pass for replies sent under TLS.
        {"plain text after agreeing", agreed + u"\\r\\n230 Logged in"_s,
         u"The server sent more after agreeing to encrypt the connection"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UploadAgainst(c.script, c.replyMs, c.dataConnectionMs, false, true),
                  QStringList{ErrorLine + c.message});
    }
}

TEST(FtpLimitsTest, PassiveDataConnectionFailuresAreNamed) {
    const QString closedPort = QString::number(FreeLoopbackPort());
    const std::vector<Case> cases = {
        {"EPSV names a port nobody listens on",
         LoggedIn + u"send 229 Entering Extended Passive Mode (|||"_s + closedPort + u"|)"_s,
         u"Cannot open the data connection to 127.0.0.1:"_s + closedPort +
             u": Connection refused"_s},
        {"EPSV names no port", LoggedIn + u"send 229 Entering Extended Passive Mode"_s,
         u"The server's reply to EPSV names no port: Entering Extended Passive Mode"_s},
        {"PASV names a port nobody listens on, at an address of its own",
         LoggedIn +
             u"send 500 EPSV not understood\nexpect\n"
             u"send 227 Entering Passive Mode (10,0,0,5,"_s +
             QString::number(closedPort.toInt() / 256) + u","_s +
             QString::number(closedPort.toInt() % 256) + u")"_s,
         u"Cannot open the data connection to 127.0.0.1:"_s + closedPort +
             u": Connection refused"_s},
        {"EPSV and PASV refused",
         LoggedIn + u"send 500 EPSV not understood\nexpect\nsend 502 No passive mode here"_s,
         u"No passive mode here"_s},
        {"PASV names no port",
         LoggedIn + u"send 500 EPSV not understood\nexpect\nsend 227 Passive mode on"_s,
         u"The server's reply to PASV names no port: Passive mode on"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UploadAgainst(c.script, c.replyMs, c.dataConnectionMs, true),
                  QStringList{ErrorLine + c.message});
    }
}

} // namespace
