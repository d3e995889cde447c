// The program without a window as systemd sees it: readiness, a status line
// with each outlet's latest result and the watchdog's pings arrive on the
// notification socket (the datagram protocol systemd listens with), and the
// lines on standard error carry their journal priority only when standard
// error is the journal's stream.

#include "LoopbackPort.h"
#include "PlayoutLog.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The end of NOTIFY_SOCKET that systemd holds: a Unix datagram socket.
class NotifySocket {
public:
    // Binds a nonblocking datagram socket at the given path. A path longer than sun_path is cut to
    // fit, and the zeroed address keeps a terminating zero after it. A failed socket or bind only
    // leaves m_bound false, which the test asserts before it starts the program.
    explicit NotifySocket(const QString &path)
        : m_path(path) {
        // SOCK_NONBLOCK lets Messages drain the queue until recv finds nothing, instead of
        // blocking when no datagram waits. SOCK_CLOEXEC closes the descriptor in the program that
        // QProcess execs.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(),
                    std::min<size_t>(size_t(name.size()), sizeof address.sun_path - 1));
        m_bound =
            m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~NotifySocket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Bound() const { return m_bound; }

    // Every message so far, one per datagram.
    QStringList Messages() {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
            m_messages << QString::fromUtf8(buffer, qsizetype(got));
        return m_messages;
    }

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
    QStringList m_messages;
};

// Gives the file's device and inode as "device:inode", the form JOURNAL_STREAM carries (device
// 64769, inode 1234 gives "64769:1234"). It gives an empty string when stat fails.
QString StreamOf(const QString &file) {
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        return QString();
    return QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
}

TEST(ServiceManager, SystemdHearsReadyStatusAndWatchdogAndTheJournalGetsPriorities) {
    // The same run twice: with systemd's variables, where every check expects notifications and
    // priorities, and from a shell, where it expects none.
    for (const bool underSystemd : {true, false}) {
        SCOPED_TRACE(underSystemd ? "under systemd" : "from a shell");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        PlayoutLog log(dir.filePath(u"playing1_A.log"_qs));
        log.Write("|03:25| Band, Song\r\n");
        // A loopback port that is expected to refuse, so each upload cycle fails and produces both
        // the error line and a failing STATUS.
        const quint16 refused = FreeLoopbackPort();
        ASSERT_NE(refused, 0);
        const QString settings = dir.filePath(u"Settings.ini"_qs);
        // A refresh interval of one second makes the failing cycle come round quickly.
        WriteAll(settings,
                 u"[FTP]\r\nHost=127.0.0.1\r\nPort=%1\r\nFTPUpload=1\r\n"
                 "[Settings]\r\nRefreshInterval=00:00:01\r\nLogFilePath=%2\r\n"_qs.arg(refused)
                     .arg(log.Path())
                     .toUtf8());
        const QString errors = dir.filePath(u"stderr.txt"_qs);
        // Created before the start so StreamOf finds an inode that the program's standard error
        // will share.
        WriteAll(errors, QByteArray());
        NotifySocket notify(dir.filePath(u"notify"_qs));
        ASSERT_TRUE(notify.Bound());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed so nothing from the test runner's own session leaks in: the headless run must
        // not lean on a display, and the shell run must see no socket, watchdog or journal stream.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NOTIFY_SOCKET",
                                 "WATCHDOG_USEC", "WATCHDOG_PID", "JOURNAL_STREAM"})
            env.remove(QString::fromLatin1(name));
        env.insert(u"XDG_STATE_HOME"_qs, dir.filePath(u"state"_qs));
        if (underSystemd) {
            env.insert(u"NOTIFY_SOCKET"_qs, dir.filePath(u"notify"_qs));
            // 400000 microseconds; the comment below counts on a ping every 200 ms, half of that.
            env.insert(u"WATCHDOG_USEC"_qs, u"400000"_qs);
            env.insert(u"JOURNAL_STREAM"_qs, StreamOf(errors));
        }
        QProcess service;
        service.setProcessEnvironment(env);
        // Appending to the file created above keeps its inode, so the device:inode in
        // JOURNAL_STREAM matches the program's standard error.
        service.setStandardErrorFile(errors, QIODevice::Append);
        service.start(qEnvironmentVariable("ORAVINE_BINARY_DIR") + u"/app/oravine"_qs,
                      {u"--headless"_qs, u"--settings"_qs, settings});
        ASSERT_TRUE(service.waitForStarted(10000));

        const auto failedLine = [&] {
            return ReadText(errors).contains(u"can't connect to FTP server!"_qs);
        };
        EXPECT_TRUE(WaitUntil(failedLine, 20000)) << ReadText(errors).toStdString();
        if (underSystemd) {
            // Pinged every 200 ms: several within a second and a half.
            EXPECT_TRUE(
                WaitUntil([&] { return notify.Messages().count(u"WATCHDOG=1"_qs) >= 3; }, 5000))
                << notify.Messages().join(u'|').toStdString();
            const QStringList messages = notify.Messages();
            EXPECT_EQ(messages.count(u"READY=1"_qs), 1) << messages.join(u'|').toStdString();
            EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const QString &m) {
                return m.startsWith(u"STATUS=FTP failing "_qs) &&
                       m.contains(u"can't connect to FTP server!"_qs);
            })) << messages.join(u'|').toStdString();
        } else {
            EXPECT_EQ(notify.Messages(), QStringList());
        }
        ::kill(pid_t(service.processId()), SIGTERM);
        ASSERT_TRUE(service.waitForFinished(15000));
        EXPECT_EQ(service.exitCode(), 0);

        // Read only after the exit, so every line the program wrote is in the file.
        const QStringList lines = ReadText(errors).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        for (const QString &line : lines) {
            if (!underSystemd) {
                EXPECT_FALSE(line.startsWith(u'<')) << line.toStdString();
                continue;
            }
            // Every line, also the second line of a message, carries its priority.
            EXPECT_TRUE(line.startsWith(u"<3>"_qs) || line.startsWith(u"<6>"_qs))
                << line.toStdString();
            if (line.contains(u"can't connect to FTP server!"_qs)) {
                // Syslog priority 3 (error) for the failed connection and 6 (info) for the
                // start-up line, each directly followed by the line's own text, which begins with
                // 20.
                EXPECT_TRUE(line.startsWith(u"<3>20"_qs)) << line.toStdString();
            }
            if (line.contains(u"runs without a window"_qs)) {
                EXPECT_TRUE(line.startsWith(u"<6>20"_qs)) << line.toStdString();
            }
        }
    }
}

} // namespace
