// The title update to a real Icecast 2 server (icecast2, started by the test
// on a private configuration): the title is read back from the server's status.
#include "HttpClient.h"
#include "IcecastServer.h"
#include "MessageSink.h"
#include "QtPrinters.h"
#include "ShoutcastResendTimer.h"
#include "ShoutcastUpdate.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString ErrorPrefix = QStringLiteral("Error, can't connect to Shoutcast server! ");

// panelSets counts reports for which StatusPanelOf gives a non-negative value, so Update can tie
// them to the success lines.
struct RecordingSink : MessageSink {
    QStringList lines;
    int panelSets = 0;
    void Report(const OutletResult &result) override {
        lines.append(result.text);
        if (StatusPanelOf(result) >= 0)
            ++panelSets;
    }
};

// Anchored only at the start, so mount suffixes are allowed; the optional suffix is checked with
// endsWith, and the default empty suffix matches any ending.
bool IsSuccess(const QString &line, const QString &suffix = {}) {
    static const QRegularExpression pattern(
        QStringLiteral("^Shoutcast update, ok!\\d\\d:\\d\\d:\\d\\d"));
    return pattern.match(line).hasMatch() && line.endsWith(suffix);
}

class IcecastUpdateTest : public ::testing::Test {
protected:
    // The server is started once for all tests; a start failure is kept and then reported by each
    // test's SetUp instead of aborting here.
    static void SetUpTestSuite() {
        server = new IcecastServer;
        QString error;
        if (!server->Start(&error))
            startError = error;
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(startError.isEmpty()) << startError.toStdString(); }
    // The server is shared by the suite, so every source a test connected is disconnected to leave
    // the next test without sources.
    void TearDown() override {
        for (const QString &mount : connected)
            server->DisconnectSource(mount);
    }

    void Connect(const QString &mount) {
        QString error;
        ASSERT_TRUE(server->ConnectSource(mount, &error)) << error.toStdString();
        // Recorded only after the ASSERT passes, so TearDown never disconnects a mount that failed
        // to connect.
        connected.append(mount);
    }
    static ShoutcastSettings Settings(const QString &mount = QStringLiteral("/stream")) {
        ShoutcastSettings settings;
        settings.URL = QStringLiteral("127.0.0.1");
        settings.Port = QString::number(server->Port());
        settings.Password = QLatin1String(IcecastServer::SourcePassword);
        settings.ServerType = ShoutcastSettings::Icecast2;
        settings.Mount = mount;
        return settings;
    }
    // Every update checks two rules: no reported line may contain the password, and each success
    // line sets the status panel exactly once.
    QStringList Update(const ShoutcastSettings &settings, const QString &song) {
        RecordingSink sink;
        UpdateShoutcast(client, settings, sink, song);
        int successes = 0;
        for (const QString &line : sink.lines) {
            EXPECT_FALSE(line.contains(settings.Password)) << line.toStdString();
            successes += IsSuccess(line) ? 1 : 0;
        }
        EXPECT_EQ(sink.panelSets, successes);
        return sink.lines;
    }

    static IcecastServer *server;
    static QString startError;
    HttpClient client;
    QStringList connected;
};

IcecastServer *IcecastUpdateTest::server = nullptr;
QString IcecastUpdateTest::startError;

TEST_F(IcecastUpdateTest, TheServerShowsTheTitleAsSent) {
    Connect(QStringLiteral("/stream"));
    // Plain, accented, CJK and URL-special characters; each must read back unchanged from the
    // server's status.
    const char *songs[] = {
        "Abba - Dancing Queen",
        "Café Tacvba - Eres",        // é: in ISO 8859-1, as the server keeps MP3 titles
        "宇多田ヒカル - 花束を君に", // CJK: the server writes character references
        "Rock & Roll - Night",       "A+B = C?#%",
    };
    for (const char *song : songs) {
        const QString title = QString::fromUtf8(song);
        const QStringList lines = Update(Settings(), title);
        ASSERT_EQ(lines.size(), 1) << song;
        EXPECT_TRUE(IsSuccess(lines[0])) << lines[0].toStdString();
        EXPECT_EQ(server->WaitForTitle(QStringLiteral("/stream"), title), title) << song;
    }
}

TEST_F(IcecastUpdateTest, RefusalsGiveTheServersReason) {
    Connect(QStringLiteral("/stream"));
    ShoutcastSettings wrongPassword = Settings();
    wrongPassword.Password = QStringLiteral("not-the-password");
    ShoutcastSettings admin = Settings();
    admin.User = QLatin1String(IcecastServer::AdminUser);
    admin.Password = QLatin1String(IcecastServer::AdminPassword);
    // The mount is given without its leading slash; the case below expects the update to succeed
    // anyway.
    ShoutcastSettings noSlash = Settings(QStringLiteral("stream"));
    const struct {
        const char *name;
        ShoutcastSettings settings;
        QString expected; // empty: the success line
    } cases[] = {
        {"wrong password", wrongPassword,
         ErrorPrefix + QStringLiteral("HTTP/1.0 401 Authentication Required")},
        {"unknown mount", Settings(QStringLiteral("/nowhere")),
         ErrorPrefix + QStringLiteral("400 - Source does not exist")},
        {"configured mount without a source",
         Settings(QLatin1String(IcecastServer::ConfiguredMount)),
         ErrorPrefix + QStringLiteral("400 - Source does not exist")},
        {"the admin user may update too", admin, {}},
        {"a mount typed without its slash", noSlash, {}},
    };
    for (const auto &c : cases) {
        const QStringList lines = Update(c.settings, QStringLiteral("x"));
        ASSERT_EQ(lines.size(), 1) << c.name;
        if (c.expected.isEmpty())
            EXPECT_TRUE(IsSuccess(lines[0])) << c.name << ": " << lines[0].toStdString();
        else
            EXPECT_EQ(lines[0], c.expected) << c.name;
    }
}

TEST_F(IcecastUpdateTest, EachMountOfTheListGetsTheTitleAndALineOfItsOwn) {
    Connect(QStringLiteral("/one"));
    Connect(QStringLiteral("/two"));
    const QString song = QStringLiteral("Both - Mounts");
    // The mount list is comma-separated with a space; each mount gets its own line, in list order,
    // with its name as suffix.
    const QStringList lines = Update(Settings(QStringLiteral("/one, /two")), song);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(IsSuccess(lines[0], QStringLiteral(" (mount /one)"))) << lines[0].toStdString();
    EXPECT_TRUE(IsSuccess(lines[1], QStringLiteral(" (mount /two)"))) << lines[1].toStdString();
    EXPECT_EQ(server->WaitForTitle(QStringLiteral("/one"), song), song);
    EXPECT_EQ(server->WaitForTitle(QStringLiteral("/two"), song), song);

    // A mount without a source fails by itself; the others still get the title.
    const QString next = QStringLiteral("Next - Song");
    // Four fields but three lines: the empty field between the commas produces no line, and /gone
    // fails without stopping /two.
    const QStringList mixed = Update(Settings(QStringLiteral("/one,/gone,,/two")), next);
    ASSERT_EQ(mixed.size(), 3);
    EXPECT_TRUE(IsSuccess(mixed[0], QStringLiteral(" (mount /one)"))) << mixed[0].toStdString();
    EXPECT_EQ(mixed[1], ErrorPrefix + QStringLiteral("400 - Source does not exist (mount /gone)"));
    EXPECT_TRUE(IsSuccess(mixed[2], QStringLiteral(" (mount /two)"))) << mixed[2].toStdString();
    EXPECT_EQ(server->WaitForTitle(QStringLiteral("/two"), next), next);
}

TEST_F(IcecastUpdateTest, AResendBringsBackTheTitleLostWhenTheSourceReconnected) {
    // A minute of 100 ms; the window wires Due() to an update just like this.
    ShoutcastResendTimer resend(nullptr, std::chrono::milliseconds(100));
    int resent = 0;
    QObject::connect(&resend, &ShoutcastResendTimer::Due, [&](const QString &song) {
        EXPECT_TRUE(IsSuccess(Update(Settings(), song).value(0)));
        ++resent;
    });

    Connect(QStringLiteral("/stream"));
    const QString song = QStringLiteral("Kept - Fresh");
    ASSERT_TRUE(IsSuccess(Update(Settings(), song).value(0)));
    // Minutes are still 0 here, so the song is only remembered and nothing is counted yet.
    resend.Sent(song);
    ASSERT_EQ(server->WaitForTitle(QStringLiteral("/stream"), song), song);

    // A source that connects anew starts without a title.
    server->DisconnectSource(QStringLiteral("/stream"));
    // Waits at most 100 × 20 ms = 2 s for the server to drop the title after the source leaves.
    for (int i = 0; i < 100 && server->Title(QStringLiteral("/stream")); ++i)
        QThread::msleep(20);
    EXPECT_EQ(server->Title(QStringLiteral("/stream")), std::nullopt);
    Connect(QStringLiteral("/stream"));
    // A 500 ms wait must not see the old title, which shows the reconnected source really lost it.
    EXPECT_EQ(server->WaitForTitle(QStringLiteral("/stream"), song, 500), std::nullopt);

    // Switching the timer on makes it count with the song remembered by Sent; the handler above
    // then sends it, and the server shows it again.
    resend.SetMinutes(1);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return server->Title(QStringLiteral("/stream")) == song; }, 5000));
    EXPECT_GE(resent, 1);
}

} // namespace
