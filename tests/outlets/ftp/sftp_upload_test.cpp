// SFTP uploads against a real OpenSSH server on 127.0.0.1: logins, host
// keys, the bytes stored, the log-file name, safe replace, the folder and
// the Test button.

#include "FtpConnectionCheck.h"
#include "OravineError.h"
#include "SftpTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

namespace {

using namespace Qt::StringLiterals;
using namespace sftptest;
using ftptest::FilesIn;

// The default output for an upload; the second entry holds a non-ASCII letter so the stored bytes
// show which encoding was used.
const QStringList Songs{u"Abba - Dancing Queen - 03:25"_s, u"Toto - Caf\u00e9 - 04:10"_s};

// Fixture with an OpenSSH server and a temporary folder for key files and known_hosts, both made
// anew for each test.
class SftpUploadTest : public ::testing::Test {
protected:
    // A test stops here if the server did not start or the temporary folder could not be made.
    void SetUp() override {
        ASSERT_TRUE(m_server.IsRunning()) << m_server.Error().toStdString();
        ASSERT_TRUE(m_keys.isValid());
    }

    // Uploads `output` as `remoteName` with `settings`; the lines told.
    QStringList Upload(const FtpSettings &settings, const QString &remoteName,
                       const QStringList &output = Songs) {
        SftpClient client(SftpTimeouts{10000, 10000, 10000, 10000, 30000});
        // The client reads known_hosts from the temporary folder; the host-key messages expected
        // later name that file.
        UseKnownHostsIn(client, m_keys);
        RecordingHost host;
        UploadBySftp(client, settings, host, remoteName, output);
        // The host is kept so a test can check its success lines, panels or folder errors after
        // Upload returns.
        m_lastHost = host;
        // Every upload, successful or not, must leave the client disconnected.
        EXPECT_FALSE(client.Connected());
        return host.Messages;
    }

    SshServer m_server;
    QTemporaryDir m_keys;
    RecordingHost m_lastHost;
};

TEST_F(SftpUploadTest, LogsInWithThePasswordOrAKeyAndStoresTheExactBytes) {
    struct Case {
        const char *name;
        QString keyType;    // empty: the password
        QString passphrase; // of the key; the Password field holds it
    };
    // Each key case makes a fresh key pair, authorizes its public half on the server and puts the
    // key's passphrase in the Password field, where the upload looks for it.
    const std::vector<Case> cases = {
        {"password", QString(), QString()},
        {"ed25519 key", u"ed25519"_s, QString()},
        {"ed25519 key with passphrase", u"ed25519"_s, u"horse battery"_s},
        {"RSA key", u"rsa"_s, QString()},
        {"RSA key with passphrase", u"rsa"_s, u"staple 42"_s},
        {"ECDSA key", u"ecdsa"_s, QString()},
    };
    // The counter gives every key its own file, key1, key2 and so on, so no case overwrites a key
    // the server already trusts.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpSettings settings = SftpSettingsFor(m_server);
        if (!c.keyType.isEmpty()) {
            const QString key = m_keys.filePath(u"key%1"_s.arg(++n));
            ASSERT_TRUE(MakeSshKeyPair(c.keyType, c.passphrase, key));
            ASSERT_TRUE(m_server.AuthorizeKey(key + u".pub"_s));
            settings.KeyFile = key;
            settings.Password = c.passphrase;
        }
        // The previous case's file is removed first so the byte comparison sees only this upload.
        QFile::remove(m_server.PathOf(u"playing1_A.log"_s));
        Upload(settings, u"playing1_A.log"_s);
        ExpectSftpSuccess(m_lastHost);
        // Windows-1252, CR LF after every entry.
        EXPECT_EQ(ReadAll(m_server.PathOf(u"playing1_A.log"_s)),
                  QByteArray("Abba - Dancing Queen - 03:25\r\nToto - Caf\xe9 - 04:10\r\n"));
    }
    // The password and the passphrases only ever went to the server.
    EXPECT_FALSE(m_server.Log().contains(m_server.Password()));
}

TEST_F(SftpUploadTest, TextAndHtmlModesReplaceTheLogNamedFile) {
    struct Case {
        const char *name;
        QString listed;     // the log-named file on the server before
        QString remoteName; // what the cycle uploads
        bool safeReplace;
        QStringList after; // the files afterwards
    };
    // Covers replacing the same name, the HTML upload removing the log-named file even when its
    // case differs (PLAYING1_A.LOG), and an older page being replaced, each with and without safe
    // replace.
    const std::vector<Case> cases = {
        {"Text mode", u"playing1_A.log"_s, u"playing1_A.log"_s, false, {u"playing1_A.log"_s}},
        {"Text mode, safe", u"playing1_A.log"_s, u"playing1_A.log"_s, true, {u"playing1_A.log"_s}},
        {"HTML mode deletes the log-named file",
         u"PLAYING1_A.LOG"_s,
         u"playing1_A.html"_s,
         false,
         {u"playing1_A.html"_s}},
        {"HTML mode, safe",
         u"playing1_A.log"_s,
         u"playing1_A.html"_s,
         true,
         {u"playing1_A.html"_s}},
        {"HTML mode replaces an older page",
         u"playing1_A.html"_s,
         u"playing1_A.html"_s,
         false,
         {u"playing1_A.html"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty home folder, so the after-list shows only what this case
        // left.
        for (const QString &file : FilesIn(m_server.Home()))
            QFile::remove(m_server.PathOf(file));
        ASSERT_TRUE(m_server.PutFile(c.listed, "old playlist\r\n"));
        FtpSettings settings = SftpSettingsFor(m_server);
        settings.SafeReplace = c.safeReplace;
        Upload(settings, c.remoteName, {u"<p>now</p>"_s});
        ExpectSftpSuccess(m_lastHost);
        // The whole folder is compared, so no temporary file and no leftover log-named file may
        // remain.
        EXPECT_EQ(FilesIn(m_server.Home()), c.after);
        EXPECT_EQ(ReadAll(m_server.PathOf(c.remoteName)), QByteArray("<p>now</p>\r\n"));
    }
}

TEST_F(SftpUploadTest, AnEmptyListUploadsAnEmptyFileAndAnEmptyNameIsRefused) {
    // An empty entry list still creates the file, with size zero.
    Upload(SftpSettingsFor(m_server), u"playing1_A.log"_s, {});
    ExpectSftpSuccess(m_lastHost);
    EXPECT_TRUE(QFileInfo::exists(m_server.PathOf(u"playing1_A.log"_s)));
    EXPECT_EQ(QFileInfo(m_server.PathOf(u"playing1_A.log"_s)).size(), 0);

    FtpSettings settings = SftpSettingsFor(m_server);
    // With both the log name and the remote name empty, the upload is refused with the same line
    // in delete and in safe-replace mode.
    settings.LogFile.clear();
    for (bool safe : {false, true}) {
        settings.SafeReplace = safe;
        EXPECT_EQ(Upload(settings, QString()),
                  QStringList{SftpErrorLine + u"The destination filename can not be empty"_s});
    }
}

TEST_F(SftpUploadTest, TheFolderIsTakenFromTheRootAndAMissingOneShowsTheBox) {
    ASSERT_TRUE(m_server.MakeFolder(u"web/lists"_s));
    FtpSettings settings = SftpSettingsFor(m_server);
    // The folder is the home path joined to web and lists by backslashes; the file must still land
    // in web/lists under home.
    settings.Folder = m_server.Home() + u"\\web\\lists"_s;
    Upload(settings, u"playing1_A.log"_s);
    ExpectSftpSuccess(m_lastHost);
    EXPECT_EQ(FilesIn(m_server.PathOf(u"web/lists"_s)), QStringList{u"playing1_A.log"_s});

    settings.Folder = u"/no/such/folder"_s;
    // A missing folder tells no message line: its error goes to FolderErrors with the server's
    // reason, and no panel is shown.
    EXPECT_TRUE(Upload(settings, u"playing1_A.log"_s).isEmpty());
    EXPECT_EQ(m_lastHost.FolderErrors,
              QStringList{u"I can not go to the directory \"/no/such/folder\".\r\nThe server "
                          u"raised an exception:\r\nCannot open the folder /no/such/folder: No "
                          u"such file or folder"_s});
    EXPECT_TRUE(m_lastHost.Panels.isEmpty());
}

TEST_F(SftpUploadTest, TheHostKeyIsJudgedBeforeAnySecretIsSent) {
    // A second ed25519 key gives a fingerprint and a known_hosts entry for a key the server does
    // not have.
    const QString otherKey = m_keys.filePath(u"other_host"_s);
    ASSERT_TRUE(MakeSshKeyPair(u"ed25519"_s, QString(), otherKey));
    const QString otherFingerprint = SshFingerprintOf(otherKey + u".pub"_s);
    // A known_hosts entry in the bracketed [host]:port form, made of the key type and Base64 key,
    // the first two fields of the public key file.
    const QString otherLine =
        u"[127.0.0.1]:%1 %2"_s.arg(m_server.Port())
            .arg(QString::fromUtf8(ReadAll(otherKey + u".pub"_s)).section(u' ', 0, 1));
    const QString fingerprint = m_server.HostKeyFingerprint();
    ASSERT_TRUE(fingerprint.startsWith(u"SHA256:"_s));
    const QString knownHosts = m_keys.filePath(u"known_hosts"_s);
    // The messages show the fingerprint followed by the key type in parentheses.
    const QString described = fingerprint + u" (ED25519)"_s;

    struct Case {
        const char *name;
        QString pin;
        QString knownHostsText;
        QString error; // empty: accepted
    };
    // Refused: no pin and no entry, a different known_hosts entry, a different pin, a malformed
    // pin. Accepted: three spellings of the right pin, or a matching known_hosts entry with no
    // pin. A wrong pin also wins over a matching entry.
    const std::vector<Case> cases = {
        {"unknown key", QString(), QString(),
         u"The server's host key is not known: its fingerprint is %1, and %2 does not list it. "
         u"If it is your server's key, pin it: enter %3 as Certificate SHA-256 (key "
         u"CertificateSHA256) or add it to %2"_s.arg(described, knownHosts, fingerprint)},
        {"changed key in known_hosts", QString(), otherLine + u'\n',
         u"The server's host key has changed since it was stored in %1: its fingerprint is now "
         u"%2. Someone may be in between; if you know that the server's key was changed, pin "
         u"it: enter %3 as Certificate SHA-256 (key CertificateSHA256)"_s.arg(knownHosts, described,
                                                                              fingerprint)},
        {"another key pinned", otherFingerprint, QString(),
         u"The server's host key has changed: it is not the pinned one, its fingerprint is %1. "
         u"If you know that the server's key was changed, pin it: enter %2 as Certificate "
         u"SHA-256 (key CertificateSHA256) instead"_s.arg(described, fingerprint)},
        {"a pin that is no fingerprint", u"SHA256:abc"_s, m_server.KnownHostsLine() + u'\n',
         BadHostKeyPinText(u"SHA256:abc"_s)},
        {"pinned as ssh-keygen prints it", fingerprint, QString(), QString()},
        {"pinned with Base64 padding, blanks around", u" "_s + fingerprint + u"= "_s, QString(),
         QString()},
        {"pinned as 64 hexadecimal digits",
         QString::fromLatin1(QByteArray::fromBase64(fingerprint.mid(7).toLatin1()).toHex(':')),
         QString(), QString()},
        {"listed in known_hosts", QString(), m_server.KnownHostsLine() + u'\n', QString()},
        {"a pin wins over known_hosts", otherFingerprint, m_server.KnownHostsLine() + u'\n',
         u"The server's host key has changed: it is not the pinned one, its fingerprint is %1. "
         u"If you know that the server's key was changed, pin it: enter %2 as Certificate "
         u"SHA-256 (key CertificateSHA256) instead"_s.arg(described, fingerprint)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // known_hosts is removed and, where the case needs it, written again, so no case inherits
        // the one before.
        QFile::remove(knownHosts);
        if (!c.knownHostsText.isEmpty())
            WriteAll(knownHosts, c.knownHostsText.toUtf8());
        QFile::remove(m_server.PathOf(u"playing1_A.log"_s));
        // The log's size before the upload, so only this case's sshd lines are searched
        // afterwards.
        const qsizetype logBefore = m_server.Log().size();
        FtpSettings settings = SftpSettingsFor(m_server);
        settings.CertificateSHA256 = c.pin;
        const QStringList lines = Upload(settings, u"playing1_A.log"_s);
        if (c.error.isEmpty()) {
            ExpectSftpSuccess(m_lastHost);
            EXPECT_TRUE(QFileInfo::exists(m_server.PathOf(u"playing1_A.log"_s)));
            continue;
        }
        EXPECT_EQ(lines, QStringList{SftpErrorLine + c.error});
        // A rejected host key must leave no file on the server.
        EXPECT_FALSE(QFileInfo::exists(m_server.PathOf(u"playing1_A.log"_s)));
        // The connection ended before the login: sshd heard of no password
        // and no key (a login of the cases before may still log its end).
        const QString log = m_server.Log().mid(logBefore);
        for (const char *word : {"password", "publickey", "Accepted", "Failed", "Postponed"})
            EXPECT_FALSE(log.contains(QLatin1String(word))) << log.toStdString();
    }
}

TEST_F(SftpUploadTest, RefusedLoginsAreNamedWithoutTheSecret) {
    const QString key = m_keys.filePath(u"user_key"_s);
    ASSERT_TRUE(MakeSshKeyPair(u"ed25519"_s, u"right phrase"_s, key));
    ASSERT_TRUE(m_server.AuthorizeKey(key + u".pub"_s));
    const QString strangerKey = m_keys.filePath(u"stranger_key"_s);
    ASSERT_TRUE(MakeSshKeyPair(u"ed25519"_s, QString(), strangerKey));
    const QString openKey = m_keys.filePath(u"open_key"_s);
    ASSERT_TRUE(MakeSshKeyPair(u"ed25519"_s, QString(), openKey));
    ASSERT_TRUE(m_server.AuthorizeKey(openKey + u".pub"_s));
    // Mode 0644 lets group and others read the private key, which the expected message says is why
    // it is refused.
    ASSERT_TRUE(QFile::setPermissions(openKey, QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ReadGroup | QFile::ReadOther));

    struct Case {
        const char *name;
        QString keyFile;
        QString password;
        QString error;
    };
    // The wrong password is searched for in the sshd log at the end, which must not hold it.
    const QString wrong = u"wr0ng pass"_s;
    const std::vector<Case> cases = {
        {"wrong password", QString(), wrong,
         u"Login incorrect: the server refused %1 with this password"_s.arg(m_server.User())},
        {"wrong passphrase", key, wrong,
         u"The key file %1 cannot be read: it is not an OpenSSH private key, or it has a "
         u"passphrase and the Password field does not hold it"_s.arg(key)},
        {"no passphrase for a key that has one", key, QString(),
         u"The key file %1 cannot be read: it is not an OpenSSH private key, or it has a "
         u"passphrase and the Password field does not hold it"_s.arg(key)},
        {"a key the server does not know", strangerKey, QString(),
         u"Login incorrect: the server refused %1 with the key in %2"_s.arg(m_server.User(),
                                                                            strangerKey)},
        {"a key file others may read", openKey, QString(),
         u"The key file %1 may be read by others (permissions 0644); like ssh, Oravine does not "
         u"use it. Make it private: chmod 600 %1"_s.arg(openKey)},
        {"no key file", m_keys.filePath(u"missing"_s), QString(),
         u"The key file %1 cannot be read: No such file or directory"_s.arg(
             m_keys.filePath(u"missing"_s))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpSettings settings = SftpSettingsFor(m_server);
        settings.KeyFile = c.keyFile;
        settings.Password = c.password;
        const QStringList lines = Upload(settings, u"playing1_A.log"_s);
        EXPECT_EQ(lines, QStringList{SftpErrorLine + c.error});
        EXPECT_TRUE(m_lastHost.Panels.isEmpty());
        // No refused login may leave a file in the home folder.
        EXPECT_TRUE(FilesIn(m_server.Home()).isEmpty());
        // Only cases with a password can leak it into the lines, so only they are checked.
        if (!c.password.isEmpty()) {
            EXPECT_FALSE(lines.join(u'\n').contains(c.password));
        }
    }
    EXPECT_FALSE(m_server.Log().contains(wrong));
}

int OpenDescriptors() {
    // Each entry of /proc/self/fd is one descriptor this process has open, so the count shows a
    // socket or file left open.
    return int(QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System).size());
}

TEST_F(SftpUploadTest, EveryWayOutClosesTheConnection) {
    FtpSettings good = SftpSettingsFor(m_server);
    // Besides a good upload, three ways out: no pin (host key unknown), a wrong password and a
    // missing folder.
    FtpSettings unknownKey = good;
    unknownKey.CertificateSHA256.clear();
    FtpSettings wrongPassword = good;
    wrongPassword.Password = u"nope"_s;
    FtpSettings noFolder = good;
    noFolder.Folder = u"/no/such/folder"_s;
    Upload(good, u"playing1_A.log"_s); // the first one loads what libssh loads once
    const int before = OpenDescriptors();
    // Three rounds of all four uploads; a descriptor left open on any way out makes the count grow
    // with each round.
    for (int round = 0; round < 3; ++round) {
        for (const FtpSettings &settings : {good, unknownKey, wrongPassword, noFolder})
            Upload(settings, u"playing1_A.log"_s);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(SftpUploadTest, UploadToFtpTakesTheSftpWayForEncryptionTwo) {
    FtpClient ftp;
    RecordingHost host;
    // An FtpClient is passed in, but the SFTP settings send the upload the SFTP way; the stored
    // bytes equal those of a direct SFTP upload.
    UploadToFTP(ftp, SftpSettingsFor(m_server), host, u"playing1_A.log"_s, Songs);
    ExpectSftpSuccess(host);
    EXPECT_EQ(ReadAll(m_server.PathOf(u"playing1_A.log"_s)),
              QByteArray("Abba - Dancing Queen - 03:25\r\nToto - Caf\xe9 - 04:10\r\n"));

    // The Port text is converted before anything is sent, as for FTP.
    FtpSettings settings = SftpSettingsFor(m_server);
    // "22x" is no number, so UploadToFTP throws OravineError before any connection.
    settings.Port = u"22x"_s;
    EXPECT_THROW(UploadToFTP(ftp, settings, host, u"playing1_A.log"_s, Songs), OravineError);
}

TEST_F(SftpUploadTest, TheTestButtonShowsTheHostKeyToPin) {
    struct Case {
        const char *name;
        QString pin;
        bool safeReplace;
        HostKeyStanding standing;
        QStringList lines; // "<test file>" for the test file's name
    };
    const QString connect = u"Connect to 127.0.0.1:%1 with SFTP"_s.arg(m_server.Port());
    const QString key = m_server.HostKeyFingerprint() + u" (ED25519)"_s;
    // With the right pin every step runs and the connect line names the pinned key; safe replace
    // adds the rename step. Without a pin or known_hosts entry the check stops after one failed
    // connect line.
    const std::vector<Case> cases = {
        {"pinned",
         m_server.HostKeyFingerprint(),
         false,
         HostKeyStanding::Pinned,
         {connect + u": ok, host key %1, pinned"_s.arg(key),
          u"Log in as %1: ok"_s.arg(m_server.User()), u"Folder: empty, the login folder is used"_s,
          u"List the folder: ok, 0 entries"_s, u"Store test file <test file>: ok"_s,
          u"Delete test file <test file>: ok"_s}},
        {"pinned, safe replace",
         m_server.HostKeyFingerprint(),
         true,
         HostKeyStanding::Pinned,
         {connect + u": ok, host key %1, pinned"_s.arg(key),
          u"Log in as %1: ok"_s.arg(m_server.User()), u"Folder: empty, the login folder is used"_s,
          u"List the folder: ok, 0 entries"_s, u"Store test file <test file>.oravine-upload: ok"_s,
          u"Rename it to <test file>: ok"_s, u"Delete test file <test file>: ok"_s}},
        {"unknown",
         QString(),
         false,
         HostKeyStanding::Unknown,
         {connect + u": failed: The server's host key is not known: its fingerprint is %1, and "
                    u"%2 does not list it. If it is your server's key, pin it: enter %3 as "
                    u"Certificate SHA-256 (key CertificateSHA256) or add it to %2"_s.arg(
                        key, m_keys.filePath(u"known_hosts"_s), m_server.HostKeyFingerprint())}},
    };
    // Test file names end in eight random hexadecimal digits and are replaced with "<test file>"
    // so the lines can be compared.
    static const QRegularExpression testFile(u"oravine-test-[0-9a-f]{8}\\.txt"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpSettings settings = SftpSettingsFor(m_server);
        settings.CertificateSHA256 = c.pin;
        settings.SafeReplace = c.safeReplace;
        SftpClient client;
        UseKnownHostsIn(client, m_keys);
        // Besides its lines, the report carries the server's host key and how it stands; the
        // fingerprint must be there even when the key was not accepted.
        const FtpCheckReport report = CheckSftpConnection(client, settings);
        QStringList lines = report.lines;
        for (QString &line : lines)
            line.replace(testFile, u"<test file>"_s);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(report.hostKey.Fingerprint(), m_server.HostKeyFingerprint());
        EXPECT_EQ(report.hostKeyStanding, c.standing);
        // No test file may remain, whichever case ran.
        EXPECT_TRUE(FilesIn(m_server.Home()).isEmpty());
    }
}

TEST(SftpSafeReplaceTest, FallsBackAsFtpDoesAndAlwaysLeavesAPlaylist) {
    struct Case {
        const char *name;
        // A comma-separated list of SFTP requests handed to the server options as the ones to
        // deny.
        QString denied;        // requests the server refuses
        bool ok;               // the upload succeeds
        QByteArray finalBytes; // what the final name holds afterwards
        QStringList requests;  // the server's log, with the paths shortened
    };
    const QByteArray oldBytes("old\r\n");
    const QByteArray newBytes("new\r\n");
    const QStringList stored{
        u"open \"playing1_A.log.oravine-upload\" flags WRITE,CREATE,TRUNCATE mode 0644"_s,
        u"close \"playing1_A.log.oravine-upload\" bytes read 0 written 5"_s};
    const QString rename = u"rename old \"playing1_A.log.oravine-upload\" new \"playing1_A.log\""_s;
    const QString removeOld = u"remove name \"playing1_A.log\""_s;
    // Rename allowed but refused over an existing file: remove the old one and rename again. No
    // rename: remove the old one, store straight under the name, remove the temporary file. No
    // rename or remove: the upload fails and the old bytes stay.
    const std::vector<Case> cases = {
        {"rename refused over the old file: delete it, rename again", QString(), true, newBytes,
         stored + QStringList{rename, removeOld, rename}},
        {"no rename at all: delete, then the new file straight under the name",
         u"rename,posix-rename@openssh.com"_s, true, newBytes,
         stored + QStringList{removeOld,
                              u"open \"playing1_A.log\" flags WRITE,CREATE,TRUNCATE mode 0644"_s,
                              u"close \"playing1_A.log\" bytes read 0 written 5"_s,
                              u"remove name \"playing1_A.log.oravine-upload\""_s}},
        {"neither rename nor delete: the old playlist stays, the temporary one is tried away",
         u"rename,remove"_s, false, oldBytes, stored},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SshServer server(SshServerOptions{u"ed25519"_s, true, c.denied});
        ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
        ASSERT_TRUE(server.PutFile(u"playing1_A.log"_s, oldBytes));
        FtpSettings settings = SftpSettingsFor(server);
        settings.SafeReplace = true;
        SftpClient client;
        RecordingHost host;
        UploadBySftp(client, settings, host, u"playing1_A.log"_s, {u"new"_s});
        if (c.ok) {
            ExpectSftpSuccess(host);
        } else {
            // A failed upload must tell exactly one line; otherwise every line is printed joined
            // by "|".
            ASSERT_EQ(host.Messages.size(), 1) << host.Messages.join(u'|').toStdString();
        }
        ASSERT_FALSE(host.Messages.isEmpty());
        // The first line begins with the SFTP error text exactly when the case is expected to
        // fail.
        EXPECT_EQ(host.Messages[0].startsWith(SftpErrorLine), !c.ok)
            << host.Messages[0].toStdString();
        EXPECT_EQ(ReadAll(server.PathOf(u"playing1_A.log"_s)), c.finalBytes);
        QStringList requests;
        // The home prefix is removed from the logged paths so they compare against the short names
        // above.
        const QString home = server.Home() + u'/';
        for (QString line : server.Requests(u"session closed"_s)) {
            // A request the server denies outright is not logged.
            line = line.trimmed();
            // Only open, close, remove and rename lines are kept; anything else the server logs is
            // left out.
            if (line.startsWith(u"open "_s) || line.startsWith(u"close "_s) ||
                line.startsWith(u"remove "_s) || line.contains(u"rename old"_s))
                requests << line.replace(home, QString());
        }
        EXPECT_EQ(requests, c.requests);
    }
}

} // namespace
