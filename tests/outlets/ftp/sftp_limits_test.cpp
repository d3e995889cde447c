// SFTP against servers that stall or flood: every wait ends at its limit
// with a line that says what the server did not do, and the connection is
// cut.

#include "LoopbackPort.h"
#include "OravineError.h"
#include "SftpTestSupport.h"

#include <QProcess>

#include <signal.h>

#include <thread>

namespace {

using namespace Qt::StringLiterals;
using namespace sftptest;

// Limits short enough for a test, each far below the scripted peers' 20 s.
const SftpTimeouts Short{5000, 500, 5000, 500, 20000};

// Uploads one line and returns the messages told to the host; whatever the outcome, it checks that
// no panel was shown and that the client ended disconnected.
QStringList UploadTo(quint16 port, const SftpTimeouts &timeouts, FtpSettings settings) {
    // The settings are a copy, so setting the port here leaves the caller's settings unchanged for
    // its next case.
    settings.Port = QString::number(port);
    SftpClient client(timeouts);
    RecordingHost host;
    UploadBySftp(client, settings, host, u"playing1_A.log"_s, {u"song"_s});
    EXPECT_TRUE(host.Panels.isEmpty());
    EXPECT_FALSE(client.Connected());
    return host.Messages;
}

TEST(SftpLimitsTest, PeersThatStallOrFloodBeforeTheLoginAreCutOff) {
    struct Case {
        const char *name;
        QString script; // for tests/support/ftp_peer.py
        QString message;
    };
    // The first three scripts stall the client before the key exchange ends and must be cut at
    // Short's 500 ms limit, named in the message; the flood case leaves its message empty and is
    // checked by pattern below.
    const std::vector<Case> cases = {
        {"silent after the connection", u"sleep 20000"_s,
         u"The server did not finish the key exchange within 500 ms"_s},
        {"greets, then stalls", u"send SSH-2.0-OpenSSH_9.2\nsleep 20000"_s,
         u"The server did not finish the key exchange within 500 ms"_s},
        {"drips lines before any greeting", u"repeat 100 20 not ssh yet"_s,
         u"The server did not finish the key exchange within 500 ms"_s},
        {"floods text that is no SSH", u"flood no SSH here"_s, QString()},
    };
    // The password is given a recognisable value so each case can check that no message reveals
    // it.
    FtpSettings settings{u"127.0.0.1"_s, QString(), u"radio"_s,
                         u"secret pw"_s, QString(), u"playing1_A.log"_s};
    settings.Encryption = FtpEncryption::Sftp;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The peer lives at most 30 seconds, longer than any limit in Short, so the client's limit
        // always ends the wait first.
        ScriptServer peer(u"ftp_peer.py"_s, {u"--script"_s, c.script, u"--max-seconds"_s, u"30"_s});
        ASSERT_TRUE(peer.IsRunning()) << peer.Error().toStdString();
        const QStringList lines = UploadTo(peer.Port(), Short, settings);
        // Each failure is reported as exactly one message line.
        ASSERT_EQ(lines.size(), 1);
        if (c.message.isEmpty()) {
            // libssh skips lines before the greeting, as SSH allows, until a
            // buffer of them is too much for it, or our limit comes first.
            static const QRegularExpression cutOff(
                u"^Error, can't connect to SFTP server! (The server did not finish the key "
                u"exchange within 500 ms|The SSH key exchange with the server failed: .+)$"_s);
            EXPECT_TRUE(cutOff.match(lines[0]).hasMatch()) << lines[0].toStdString();
        } else {
            EXPECT_EQ(lines, QStringList{SftpErrorLine + c.message});
        }
        EXPECT_FALSE(lines[0].contains(u"secret pw"_s));
    }
}

TEST(SftpLimitsTest, ConnectionsThatCannotBeMadeAreNamed) {
    FtpSettings settings{u"127.0.0.1"_s, QString(), u"radio"_s,
                         u"pw"_s,        QString(), u"playing1_A.log"_s};
    settings.Encryption = FtpEncryption::Sftp;
    // A loopback port with no listener, so the connection is refused and the message must name
    // host, port and the reason.
    const quint16 closed = FreeLoopbackPort();
    EXPECT_EQ(UploadTo(closed, Short, settings),
              QStringList{SftpErrorLine +
                          u"Cannot connect to 127.0.0.1:%1: Connection refused"_s.arg(closed)});
    // Port 0 is refused with its own message before any connection is tried.
    EXPECT_EQ(UploadTo(0, Short, settings),
              QStringList{SftpErrorLine + u"'0' is not a valid port number"_s});
    // The .invalid top-level domain never resolves, so the lookup fails and the message names the
    // host.
    settings.HostName = u"no-such-host.invalid"_s;
    EXPECT_EQ(UploadTo(22, Short, settings),
              QStringList{SftpErrorLine + u"Host \"no-such-host.invalid\" has no IPv4 address"_s});
}

// The account's sessions stopped, as a server that hangs after the login.
void StopSessionsOf(const QString &user) {
    // pkill -STOP freezes every process of the account, so the SSH session stays open but never
    // answers again.
    QProcess::execute(u"/usr/bin/pkill"_s, {u"-STOP"_s, u"-u"_s, user});
}

TEST(SftpLimitsTest, AServerThatHangsAfterTheLoginIsCutOffAtTheRequestOrTheWholeLimit) {
    SshServer server;
    ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
    struct Case {
        const char *name;
        SftpTimeouts timeouts;
        QString message;
    };
    // Each case makes one limit small and the other large: 400 ms per request against 60 s
    // overall, then 60 s per request against 1500 ms for the session; the message must name the
    // one that ran out.
    const std::vector<Case> cases = {
        {"each request", SftpTimeouts{5000, 5000, 5000, 400, 60000},
         u"The server did not answer within 400 ms"_s},
        {"the whole session", SftpTimeouts{5000, 5000, 5000, 60000, 1500},
         u"The SFTP session did not end within 1500 ms"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SftpClient client(c.timeouts);
        ApplyServerSettings(client, SftpSettingsFor(server));
        ApplyTransferSettings(client, SftpSettingsFor(server));
        // Connect and login happen before the sessions are frozen, so only the later ChangeDir
        // meets the hung server.
        client.Connect();
        ASSERT_TRUE(client.Connected());
        StopSessionsOf(server.User());
        try {
            client.ChangeDir(server.Home());
            ADD_FAILURE() << "a hung server answered";
        } catch (const OravineError &error) {
            EXPECT_EQ(error.Message(), c.message);
        }
        // Running out of time also drops the connection.
        EXPECT_FALSE(client.Connected());
        // The frozen processes are killed so the next case and the server's shutdown do not meet
        // stopped sessions.
        QProcess::execute(u"/usr/bin/pkill"_s, {u"-KILL"_s, u"-u"_s, server.User()});
    }
}

// A stop does not wait for a hung server: the step waiting on it ends
// "Stopped" instead of at its one-minute limit, and so does every later try.
TEST(SftpLimitsTest, AStopEndsTheStepWaitingOnAHungServer) {
    SshServer server;
    ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
    // Every limit is a minute or more, so only the abort can end the wait within the test.
    SftpClient client(SftpTimeouts{60000, 60000, 60000, 60000, 300000});
    ApplyServerSettings(client, SftpSettingsFor(server));
    ApplyTransferSettings(client, SftpSettingsFor(server));
    client.Connect();
    ASSERT_TRUE(client.Connected());
    StopSessionsOf(server.User());
    // Abort runs on another thread and may come before or during the ChangeDir wait; either way
    // ChangeDir must end with "Stopped".
    std::thread stop([&] { client.Abort(); });
    try {
        client.ChangeDir(server.Home());
        ADD_FAILURE() << "a hung server answered";
    } catch (const OravineError &error) {
        EXPECT_EQ(error.Message(), u"Stopped"_s);
    }
    stop.join();
    EXPECT_FALSE(client.Connected());
    try {
        // A Connect after the abort is refused too, so the stop stays in force for every later
        // call on this client.
        client.Connect();
        ADD_FAILURE() << "connected after the stop";
    } catch (const OravineError &error) {
        EXPECT_EQ(error.Message(), u"Stopped"_s);
    }
    QProcess::execute(u"/usr/bin/pkill"_s, {u"-KILL"_s, u"-u"_s, server.User()});
}

} // namespace
