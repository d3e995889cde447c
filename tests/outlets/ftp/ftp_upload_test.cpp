// The FTP upload against a real pyftpdlib server on loopback: the commands the
// server receives, the bytes it stores and what the window is told.
#include "FtpClient.h"
#include "FtpServer.h"
#include "FtpTestSupport.h"
#include "FtpUpload.h"
#include "LoopbackPort.h"
#include "OravineError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ftptest;

namespace {

// These limits are generous for a loopback server. Only ServersThatStayQuietRunIntoTheLimits
// shortens the reply and data-connection limits.
FtpTimeouts TestLimits() {
    return FtpTimeouts{10000, 10000, 10000, 100};
}

// Every expectation here spells PORT without its address, so the recorded commands are compared
// after Normalized.
QStringList Commands(const FtpServer &server, int expected) {
    return Normalized(server.Commands(expected));
}

// The client lives as long as the test. This lets a test check what a later UploadToFTP does with
// a connection an earlier call left open.
class FtpUploadTest : public ::testing::Test {
protected:
    // A failed ASSERT here ends only this helper, not the calling test.
    void Start(FtpServerOptions options = {}) {
        m_server = std::make_unique<FtpServer>(options);
        ASSERT_TRUE(m_server->IsRunning()) << m_server->Error().toStdString();
    }
    FtpServer &Server() { return *m_server; }

    // The server is held by pointer so that Start can be called twice; the second call destroys
    // the first server.
    std::unique_ptr<FtpServer> m_server;
    FtpClient m_client{TestLimits()};
};

TEST_F(FtpUploadTest, StoresIntoLoginFolderAndReplacesTheLogNamedFile) {
    Start();
    FtpSettings settings = SettingsFor(Server());

    // First upload into an empty folder: nothing to delete, no folder change.
    RecordingHost first;
    // The second text holds a CRLF, which becomes a line break of its own on disk: three lines are
    // stored from two strings.
    UploadToFTP(m_client, settings, first, u"playing1_A.log"_s,
                {u"Caf\u00E9 Tacvba - Ojal\u00E1"_s, u"\u03A9mega\r\nsecond"_s});
    ExpectSuccess(first);
    // There is no DELE because the listing found nothing, and no CWD because the folder setting is
    // empty.
    EXPECT_EQ(Commands(Server(), 9),
              (QStringList{u"USER radio"_s, u"PASS secret"_s, u"FEAT"_s, u"TYPE A"_s, u"PORT"_s,
                           u"MLSD"_s, u"PORT"_s, u"STOR playing1_A.log"_s, u"QUIT"_s}));
    // Windows-1252 bytes; "Ω" has no place there. The server stores type A
    // uploads with its own LF line ends.
    EXPECT_EQ(ReadAll(Server().PathOf(u"playing1_A.log"_s)),
              QByteArray("Caf\xE9 Tacvba - Ojal\xE1\n?mega\nsecond\n"));

    // The old file is found whatever the case of its ASCII letters.
    QFile::remove(Server().PathOf(u"playing1_A.log"_s));
    // The DELE must name the file as listed, in capitals, and the STOR uses the given name.
    // Afterwards only the lower-case file remains.
    WriteAll(Server().PathOf(u"PLAYING1_A.LOG"_s), "old");
    // The command log is cleared so that Commands counts from this upload's USER.
    Server().ClearCommands();
    RecordingHost second;
    UploadToFTP(m_client, settings, second, u"playing1_A.log"_s, {u"new"_s});
    ExpectSuccess(second);
    EXPECT_EQ(Commands(Server(), 10),
              (QStringList{u"USER radio"_s, u"PASS secret"_s, u"FEAT"_s, u"TYPE A"_s, u"PORT"_s,
                           u"MLSD"_s, u"DELE PLAYING1_A.LOG"_s, u"PORT"_s, u"STOR playing1_A.log"_s,
                           u"QUIT"_s}));
    EXPECT_EQ(FilesIn(Server().Root()), QStringList{u"playing1_A.log"_s});

    // Only ASCII letters fold: "ärger.log" is another name than "Ärger.log",
    // while "ÄRGER.LOG" is the same. Names travel as UTF-8 (the server lists UTF8).
    WriteAll(Server().PathOf(u"\u00E4rger.log"_s), "keep");
    WriteAll(Server().PathOf(u"\u00C4RGER.LOG"_s), "old");
    // LogFile is the name searched for in the listing. Here it equals the remote name, so the
    // match is deleted before the new file is stored.
    settings.LogFile = u"\u00C4rger.log"_s;
    Server().ClearCommands();
    RecordingHost third;
    UploadToFTP(m_client, settings, third, u"\u00C4rger.log"_s, {u"x"_s});
    ExpectSuccess(third);
    const QStringList commands = Commands(Server(), 10);
    // "ÄRGER.LOG" matches "Ärger.log" because only the R, G, E, R, L, O, G letters differ in case.
    // "ärger.log" differs in the non-ASCII letter, is not deleted, and keeps its "keep".
    EXPECT_EQ(commands.filter(u"DELE"_s), QStringList{u"DELE \u00C4RGER.LOG"_s});
    EXPECT_TRUE(commands.contains(u"STOR \u00C4rger.log"_s));
    EXPECT_EQ(ReadAll(Server().PathOf(u"\u00E4rger.log"_s)), QByteArray("keep"));
    EXPECT_EQ(ReadAll(Server().PathOf(u"\u00C4rger.log"_s)), QByteArray("x\n"));
    EXPECT_FALSE(QFile::exists(Server().PathOf(u"\u00C4RGER.LOG"_s)));
}

TEST_F(FtpUploadTest, HtmlModeInBackslashFolderDeletesLogAndReplacesHtml) {
    Start();
    ASSERT_TRUE(QDir(Server().Root()).mkpath(u"web/lists"_s));
    WriteAll(Server().PathOf(u"web/lists/playing1_A.log"_s), "old log");
    WriteAll(Server().PathOf(u"web/lists/playing1_A.html"_s), "old html");
    FtpSettings settings = SettingsFor(Server());
    // Backslashes become slashes and a leading slash is added, so "web\\lists" turns into "CWD
    // /web/lists".
    settings.Folder = u"web\\lists"_s;

    RecordingHost host;
    UploadToFTP(m_client, settings, host, u"playing1_A.html"_s,
                {u"<html>"_s, u"<p>Song</p>"_s, u"</html>"_s});
    ExpectSuccess(host);
    // In HTML mode the file named by LogFile is deleted. The old page gets no DELE: the STOR
    // overwrites it in place.
    EXPECT_EQ(Commands(Server(), 11),
              (QStringList{u"USER radio"_s, u"PASS secret"_s, u"FEAT"_s, u"TYPE A"_s,
                           u"CWD /web/lists"_s, u"PORT"_s, u"MLSD"_s, u"DELE playing1_A.log"_s,
                           u"PORT"_s, u"STOR playing1_A.html"_s, u"QUIT"_s}));
    EXPECT_EQ(FilesIn(Server().PathOf(u"web/lists"_s)), QStringList{u"playing1_A.html"_s});
    EXPECT_EQ(ReadAll(Server().PathOf(u"web/lists/playing1_A.html"_s)),
              QByteArray("<html>\n<p>Song</p>\n</html>\n"));
}

TEST_F(FtpUploadTest, MissingFolderShowsDialogAndNextCallQuitsTheOldConnection) {
    Start();
    FtpSettings settings = SettingsFor(Server());
    // "no\\such" becomes "/no/such", the folder named in the dialog text below.
    settings.Folder = u"no\\such"_s;

    RecordingHost host;
    UploadToFTP(m_client, settings, host, u"playing1_A.log"_s, {u"song"_s});
    // A CWD failure goes to the folder dialog instead of the message area, and exactly once.
    ASSERT_EQ(host.FolderErrors.size(), 1);
    EXPECT_EQ(host.FolderErrors[0], u"I can not go to the directory \"/no/such\".\r\n"
                                    u"The server raised an exception:\r\n"
                                    u"No such file or directory."_s);
    EXPECT_TRUE(host.Messages.isEmpty());
    EXPECT_TRUE(host.Panels.isEmpty());
    ExpectOneFailure(host, true);
    EXPECT_EQ(Commands(Server(), 5), (QStringList{u"USER radio"_s, u"PASS secret"_s, u"FEAT"_s,
                                                  u"TYPE A"_s, u"CWD /no/such"_s}));
    // The control connection stays open after the CWD refusal, with no QUIT sent.
    EXPECT_TRUE(m_client.Connected()) << "the connection is left for the next call to quit";
    EXPECT_TRUE(FilesIn(Server().Root()).isEmpty());

    Server().ClearCommands();
    settings.Folder.clear();
    RecordingHost next;
    // With the folder cleared, the next call first sends QUIT on the old connection and then logs
    // in afresh.
    UploadToFTP(m_client, settings, next, u"playing1_A.log"_s, {u"song"_s});
    ExpectSuccess(next);
    const QStringList commands = Commands(Server(), 10);
    ASSERT_GE(commands.size(), 2);
    EXPECT_EQ(commands.mid(0, 2), (QStringList{u"QUIT"_s, u"USER radio"_s}));
    EXPECT_EQ(FilesIn(Server().Root()), QStringList{u"playing1_A.log"_s});
}

TEST_F(FtpUploadTest, FailuresEndInOneErrorLineAndStoreNothing) {
    Start();
    const FtpSettings good = SettingsFor(Server());
    // A directory named "folder.log" sits in the root. Each case ends by checking that it is the
    // only entry, so nothing was stored.
    ASSERT_TRUE(QDir(Server().Root()).mkdir(u"folder.log"_s));

    // FreeLoopbackPort returns a port with nothing listening on it. "0" would mean none was found,
    // and the "nobody listening" case would then repeat the port-zero case.
    const QString closedPort = QString::number(FreeLoopbackPort());
    ASSERT_NE(closedPort, u"0"_s);

    struct Case {
        const char *name;
        FtpSettings settings;
        QString remoteName;
        QString message; // the error text after the literal; a trailing '*' matches any rest
        // This is the last command the server received. It is left empty where the upload fails
        // before connecting, and then it is not checked.
        QString lastCommand;
    };
    // Each case starts from the working settings and changes exactly one field.
    auto with = [&](auto change) {
        FtpSettings s = good;
        change(s);
        return s;
    };
    // "FOLDER.LOG" matches the directory "folder.log" by case, and DELE of a directory fails
    // before any STOR. A CRLF in the remote name stops the STOR before it is sent, so MLSD stays
    // the last command and the smuggled DELE never reaches the server.
    const std::vector<Case> cases = {
        {"a directory named like the log file cannot be deleted",
         with([](FtpSettings &s) { s.LogFile = u"FOLDER.LOG"_s; }), u"playing1_A.log"_s, u"*"_s,
         u"DELE folder.log"_s},
        {"empty remote name", good, QString(), u"The destination filename can not be empty"_s,
         u"MLSD"_s},
        {"line break in the remote name", good, u"a.log\r\nDELE folder.log"_s,
         u"STOR not sent: its argument holds a line break or NUL character"_s, u"MLSD"_s},
        {"port out of range", with([](FtpSettings &s) { s.Port = u"70000"_s; }), u"x.log"_s,
         u"'70000' is not a valid port number"_s, QString()},
        {"port zero", with([](FtpSettings &s) { s.Port = u"0"_s; }), u"x.log"_s,
         u"'0' is not a valid port number"_s, QString()},
        {"nobody listening", with([&](FtpSettings &s) { s.Port = closedPort; }), u"x.log"_s,
         u"Cannot connect to 127.0.0.1:"_s + closedPort + u": *"_s, QString()},
        {"wrong user", with([](FtpSettings &s) { s.UserName = u"nobody"_s; }), u"x.log"_s,
         u"Authentication failed."_s, u"PASS secret"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Server().ClearCommands();
        RecordingHost host;
        UploadToFTP(m_client, c.settings, host, c.remoteName, {u"song"_s});
        ASSERT_EQ(host.Messages.size(), 1);
        ExpectOneFailure(host);
        const QString &line = host.Messages[0];
        EXPECT_TRUE(line.startsWith(ErrorLine)) << line.toStdString();
        const QString text = line.mid(ErrorLine.size());
        if (c.message.endsWith(u'*')) {
            EXPECT_TRUE(text.startsWith(c.message.chopped(1)) && text.size() > c.message.size())
                << text.toStdString();
        } else {
            EXPECT_EQ(text, c.message);
        }
        EXPECT_TRUE(host.Panels.isEmpty());
        // Without an argument, Commands returns everything recorded since ClearCommands.
        const QStringList commands = Server().Commands();
        EXPECT_TRUE(commands.filter(u"STOR"_s).isEmpty());
        if (!c.lastCommand.isEmpty()) {
            // value() gives an empty string on an empty log, so a silent server fails the
            // comparison instead of indexing out of range.
            EXPECT_EQ(commands.value(commands.size() - 1), c.lastCommand);
        }
        EXPECT_EQ(FilesIn(Server().Root()), QStringList{u"folder.log"_s});
    }

    // A Port text that is no whole number reaches the caller; nothing is sent.
    for (const QString &port : {u"21x"_s, QString(), u" 21"_s}) {
        Server().ClearCommands();
        // Disconnecting first means no QUIT for a connection left open by an earlier case can
        // appear, so the log must stay empty.
        m_client.Disconnect();
        RecordingHost host;
        FtpSettings settings = good;
        settings.Port = port;
        // "21x", "" and " 21" are not whole numbers. They throw OravineError to the caller, while
        // "70000" and "0" parse and end in a message line.
        try {
            UploadToFTP(m_client, settings, host, u"x.log"_s, {u"song"_s});
            ADD_FAILURE() << "no error for port " << port.toStdString();
        } catch (const OravineError &error) {
            EXPECT_EQ(error.Message(), u"'"_s + port + u"' is not a valid integer value"_s);
            EXPECT_EQ(error.Where(), Outlet::Ftp) << "the FTP light, not the window's";
        }
        EXPECT_TRUE(host.Messages.isEmpty());
        EXPECT_TRUE(Server().Commands().isEmpty());
    }
}

TEST_F(FtpUploadTest, PasswordNeverReachesTheMessages) {
    // This server repeats the refused password in its reply, as some do.
    Start(FtpServerOptions{.echoPass = true});
    FtpSettings settings = SettingsFor(Server());
    settings.Password = u"wrong-pass"_s;

    RecordingHost host;
    UploadToFTP(m_client, settings, host, u"x.log"_s, {u"song"_s});
    // The server echoes the password in its reply; the message shows it as "*****".
    EXPECT_EQ(host.Messages, QStringList{ErrorLine + u"Login incorrect: pass ***** refused"_s});
    // Only USER and PASS reach the server; after the refusal the client drops the connection.
    EXPECT_EQ(Commands(Server(), 2), (QStringList{u"USER radio"_s, u"PASS wrong-pass"_s}));
    EXPECT_FALSE(m_client.Connected());

    // A password that would smuggle in a second command is never sent.
    Server().ClearCommands();
    // The CR LF inside the password stops the PASS before it is sent. Only USER arrives, and the
    // message quotes no part of the password.
    settings.Password = u"wrong\r\nDELE x.log"_s;
    RecordingHost smuggled;
    UploadToFTP(m_client, settings, smuggled, u"x.log"_s, {u"song"_s});
    ASSERT_EQ(smuggled.Messages.size(), 1);
    EXPECT_FALSE(smuggled.Messages[0].contains(u"wrong"_s));
    EXPECT_EQ(Commands(Server(), 1), QStringList{u"USER radio"_s});
}

TEST_F(FtpUploadTest, EmptyUserNameAndPasswordKeepTheirBlank) {
    // "USER <SP> <username>" and "PASS <SP> <password>": the blank separates
    // the command from its value even when the value is empty.
    Start(FtpServerOptions{.password = QString()});
    FtpSettings settings = SettingsFor(Server());
    RecordingHost host;
    UploadToFTP(m_client, settings, host, u"x.log"_s, {u"song"_s});
    ExpectSuccess(host);
    EXPECT_EQ(Commands(Server(), 2).mid(0, 2), (QStringList{u"USER radio"_s, u"PASS "_s}));

    Server().ClearCommands();
    // The empty user name is still sent as "USER " with its blank; the login then fails with one
    // message.
    settings.UserName.clear();
    RecordingHost nameless;
    UploadToFTP(m_client, settings, nameless, u"x.log"_s, {u"song"_s});
    EXPECT_EQ(nameless.Messages.size(), 1);
    EXPECT_EQ(Commands(Server(), 1).value(0), u"USER "_s);
}

TEST_F(FtpUploadTest, ListOnlyServerDeletesFirstListedMatchAndStoresEmptyFile) {
    // With no MLSD, the client falls back to LIST for the folder contents.
    Start(FtpServerOptions{.noMlsd = true});
    // Both names match "My List.log" by case. Only one DELE is sent, for the match the listing
    // gives first; "my list.log" survives.
    WriteAll(Server().PathOf(u"MY LIST.LOG"_s), "old");
    WriteAll(Server().PathOf(u"my list.log"_s), "other");
    FtpSettings settings = SettingsFor(Server());
    settings.LogFile = u"My List.log"_s;

    RecordingHost host;
    // No lines means an empty file, which is still created on the server.
    UploadToFTP(m_client, settings, host, u"My List.html"_s, {});
    ExpectSuccess(host);
    EXPECT_EQ(Commands(Server(), 10),
              (QStringList{u"USER radio"_s, u"PASS secret"_s, u"FEAT"_s, u"TYPE A"_s, u"PORT"_s,
                           u"LIST"_s, u"DELE MY LIST.LOG"_s, u"PORT"_s, u"STOR My List.html"_s,
                           u"QUIT"_s}));
    // The deleted file is the one named by LogFile, even though the upload itself is the ".html".
    EXPECT_EQ(FilesIn(Server().Root()), (QStringList{u"My List.html"_s, u"my list.log"_s}));
    ASSERT_TRUE(QFileInfo::exists(Server().PathOf(u"My List.html"_s)));
    EXPECT_EQ(ReadAll(Server().PathOf(u"My List.html"_s)), QByteArray());
}

TEST_F(FtpUploadTest, ServersThatStayQuietRunIntoTheLimits) {
    FtpTimeouts limits = TestLimits();
    limits.replyMs = 300;
    limits.dataConnectionMs = 300;
    // The new limits are set on the fixture's existing client instead of building another.
    m_client.SetTimeouts(limits);

    {
        // The silent server never answers. Finishing well under 5000 ms shows the 300 ms reply
        // limit ended the upload, not the 10000 ms limits.
        Start(FtpServerOptions{.silent = true});
        RecordingHost host;
        QElapsedTimer clock;
        clock.start();
        UploadToFTP(m_client, SettingsFor(Server()), host, u"x.log"_s, {u"song"_s});
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(host.Messages,
                  QStringList{ErrorLine + u"The server did not answer within 300 ms"_s});
    }
    {
        // No data connection is ever opened. The listing is the first transfer, so the upload ends
        // before any STOR.
        Start(FtpServerOptions{.noData = true});
        RecordingHost host;
        UploadToFTP(m_client, SettingsFor(Server()), host, u"x.log"_s, {u"song"_s});
        EXPECT_EQ(host.Messages,
                  QStringList{ErrorLine +
                              u"The server did not open the data connection within 300 ms"_s});
        EXPECT_TRUE(Server().Commands().filter(u"STOR"_s).isEmpty());
    }
}

} // namespace
