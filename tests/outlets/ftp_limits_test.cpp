// The FTP upload against scripted servers that never finish: every wait ends
// at its limit with a line that says what the server did.
#include "FtpClient.h"
#include "FtpUpload.h"
#include "QtPrinters.h"
#include "ScriptServer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString ErrorLine = u"Error, can't connect to FTP server! "_s;

class RecordingHost : public FtpUploadHost {
public:
    QStringList Messages;
    QStringList Panels;
    void AppendMessage(const QString &line) override { Messages << line; }
    void SetStatusPanel(int, const QString &text) override { Panels << text; }
    void ShowFolderError(const QString &text) override { Messages << text; }
};

// Greeting, login, no features, "TYPE A", then "PORT" and "LIST" answered
// with 150 and the data connection opened.
const QString ToTheListing = u"send 220 Hello\n"
                             u"expect\nsend 331 Password please\n"
                             u"expect\nsend 230 Logged in\n"
                             u"expect\nsend 211 No features\n"
                             u"expect\nsend 200 Type set\n"
                             u"expect\nsend 200 Port set\n"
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

TEST(FtpLimitsTest, EndlessServersStopAtTheLimit) {
    // Each script would go on for 5 s; the client must give up at its limit
    // of 1 s and say why, instead of waiting for the server to stop.
    const std::vector<Case> cases = {
        {"preliminary replies forever instead of a greeting", u"repeat 100 5 120 Wait a moment"_s,
         u"The server sent no final reply within 1 s"_s},
        {"preliminary replies as fast as the line carries them", u"flood 120 Wait"_s,
         u"The server sent no final reply within 1 s"_s},
        {"preliminary replies forever after USER",
         u"send 220 Hello\nexpect\nrepeat 100 5 120 Wait a moment"_s,
         u"The server sent no final reply within 1 s"_s},
        {"preliminary replies forever after the listing",
         ToTheListing + u"data-send "_s + ListLine + u"\ndata-close\nrepeat 100 5 150 Still busy"_s,
         u"The server sent no final reply within 1 s"_s},
        {"preliminary replies forever after the upload",
         ToTheUpload + u"sleep 200\ndata-close\nrepeat 100 5 120 Still busy"_s,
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
        ScriptServer peer(u"ftp_peer.py"_s, {u"--script"_s, c.script, u"--max-seconds"_s, u"30"_s});
        ASSERT_TRUE(peer.IsRunning()) << peer.Error().toStdString();
        FtpClient client(FtpTimeouts{10000, c.replyMs, c.dataConnectionMs, 100});
        RecordingHost host;
        UploadToFTP(client,
                    FtpSettings{u"127.0.0.1"_s, QString::number(peer.Port()), u"radio"_s,
                                u"secret"_s, QString(), u"playing1_A.log"_s},
                    host, u"playing1_A.log"_s, {u"song"_s});
        EXPECT_EQ(host.Messages, QStringList{ErrorLine + c.message});
        EXPECT_TRUE(host.Panels.isEmpty());
    }
}

} // namespace
