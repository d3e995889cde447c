// The refresh cycle and the outlets driven through the real window: timer
// ticks, "Upload FTP" against a real FTP server, the Shoutcast delay timer and
// "Manual update" against a recording HTTP server.
#include "WindowTestSupport.h"

#include "FtpServer.h"
#include "LoopbackPort.h"
#include "RecordingHttpServer.h"
#include "ResultLog.h"
#include "ShoutcastDelayTimer.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

namespace {

// A result line: the outlet's literal, then the time with no blank between.
const QRegularExpression TimeText(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}$"));

QStringList Lines(const TFormMain &window) {
    return window.findChild<QPlainTextEdit *>(QStringLiteral("Memo"))->toPlainText().split(u'\n');
}

QString Panel(const TFormMain &window, int index) {
    return window.findChild<QLabel *>(QStringLiteral("StatusPanel%1").arg(index))->text();
}

using WindowCycleTest = LogWindowTest;

} // namespace

TEST_F(WindowCycleTest, TimerTakesUpEachChangeOfTheLogOnce) {
    const auto window = MakeLogWindow();
    Edit(*window, "edOutputStr")->setText(QStringLiteral("%artist / %title"));
    auto *label = Find<QLabel>(*window, "labCurrentSong");

    window->TimerRefresh().start(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !label->text().isEmpty(); }, 3000));
    EXPECT_EQ(label->text(), QStringLiteral("Band - Song"));
    EXPECT_EQ(Lines(*window),
              (QStringList{QStringLiteral("Band / Song"), QStringLiteral("Other / Tune"),
                           QStringLiteral("Next / Up")}));
    EXPECT_GT(window->State().LastModifiedDate, 0.0);

    // Later ticks leave an unchanged log alone: the message area keeps what
    // the user typed into it.
    auto *memo = Find<QPlainTextEdit>(*window, "Memo");
    memo->setPlainText(QStringLiteral("typed"));
    QSignalSpy ticks(&window->TimerRefresh(), &QTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 5; }, 10000));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("typed"));

    m_log.Write("|03:00| New, Song\r\n");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return label->text() == QStringLiteral("New - Song"); }, 3000));
    EXPECT_EQ(Lines(*window), QStringList{QStringLiteral("New / Song")});
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(WindowCycleTest, UploadFtpPublishesTheListAndShowsTheTime) {
    FtpServer server;
    ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
    ASSERT_TRUE(QDir(server.Root()).mkdir(QStringLiteral("web")));
    const auto window = MakeLogWindow();
    FillFtpPage(*window, server, QStringLiteral("web"));
    Edit(*window, "edLogFile")->setText(QStringLiteral("now.txt"));

    // The button uploads also with "FTP Upload" unticked.
    ASSERT_FALSE(Find<QCheckBox>(*window, "chBoxFTPUpload")->isChecked());
    Find<QPushButton>(*window, "btnFillTable")->click();
    WaitForOutlets(*window);

    QFile uploaded(server.PathOf(QStringLiteral("web/now.txt")));
    ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(uploaded.readAll(),
              QByteArray("Band - Song - 03:25\nOther - Tune - 04:10\nNext - Up - 03:00\n"));
    const QString result = Lines(*window).constLast();
    ASSERT_TRUE(result.startsWith(QStringLiteral("FTP update, ok!"))) << result.toStdString();
    EXPECT_TRUE(TimeText.match(result.mid(15)).hasMatch()) << result.toStdString();
    EXPECT_EQ(Panel(*window, 1), result.mid(15));
    EXPECT_TRUE(Find<QPushButton>(*window, "btnFillTable")->isEnabled());

    // A refused login is one result line, no box; the panel keeps its time.
    Edit(*window, "edPassword")->setText(QStringLiteral("wrong"));
    Find<QPushButton>(*window, "btnFillTable")->click();
    WaitForOutlets(*window);
    EXPECT_TRUE(Lines(*window).constLast().startsWith(
        QStringLiteral("Error, can't connect to FTP server! ")));
    EXPECT_EQ(Panel(*window, 1), result.mid(15));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(WindowCycleTest, ShoutcastGetsTheCurrentSongAfterTheDelayAndManualText) {
    RecordingHttpServer server;
    const auto window = MakeLogWindow();
    Edit(*window, "edURLShoutcast")->setText(QStringLiteral("127.0.0.1"));
    Edit(*window, "edPortShoutcast")->setText(QString::number(server.Port()));
    Edit(*window, "edDelayShoutcast")->setText(QStringLiteral("0"));
    Find<QCheckBox>(*window, "chBoxActiveShoutcast")->setChecked(true);

    window->TimerRefresh().start(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.Requests().isEmpty(); }, 3000));
    EXPECT_TRUE(server.Requests()[0].raw.startsWith(
        "GET /admin.cgi?pass=&mode=updinfo&song=Band%20-%20Song HTTP/1.1\r\n"))
        << server.Requests()[0].raw.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->TimerShoutcast().IsEnabled(); }, 3000));
    window->TimerRefresh().stop();
    WaitForOutlets(*window);
    const QString result = Lines(*window).constLast();
    ASSERT_TRUE(result.startsWith(QStringLiteral("Shoutcast update, ok!"))) << result.toStdString();
    EXPECT_EQ(Panel(*window, 3), result.mid(21));
    EXPECT_TRUE(TimeText.match(Panel(*window, 3)).hasMatch());

    Edit(*window, "edTestSend")->setText(QStringLiteral("Live & local"));
    Find<QPushButton>(*window, "btnTest")->click();
    ASSERT_TRUE(server.WaitForRequests(2, 3000));
    EXPECT_TRUE(server.Requests()[1].raw.startsWith(
        "GET /admin.cgi?pass=&mode=updinfo&song=Live%20%26%20local HTTP/1.1\r\n"));
    // The button is back once the update's result is.
    WaitForOutlets(*window);

    // A server that is gone costs one line, never a box.
    Edit(*window, "edPortShoutcast")->setText(QString::number(FreeLoopbackPort()));
    Find<QPushButton>(*window, "btnTest")->click();
    WaitForOutlets(*window);
    EXPECT_TRUE(Lines(*window).constLast().startsWith(
        QStringLiteral("Error, can't connect to Shoutcast server! ")));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

// "Manual update", the web hook's Test and "Upload FTP" each hand their outlet
// one job: while its server holds it, the window answers, the button stays
// greyed and a second press sends nothing; the button is back with the result.
TEST_F(WindowCycleTest, EachSendingButtonIsBusyUntilItsResultIsBack) {
    AnswerGate titleGate;
    RecordingHttpServer title;
    title.SetResponder([&](const QByteArray &) {
        titleGate.Wait();
        return RecordingHttpServer::Ok();
    });
    AnswerGate hookGate;
    RecordingHttpServer hook;
    hook.SetResponder([&](const QByteArray &) {
        hookGate.Wait();
        return RecordingHttpServer::Ok();
    });
    // Accepts and never answers; gone, it ends the upload.
    auto ftp = std::make_unique<FtpServer>(FtpServerOptions{.silent = true});
    ASSERT_TRUE(ftp->IsRunning()) << ftp->Error().toStdString();

    const struct {
        const char *button;
        std::function<void(const TFormMain &)> fill;
        // The server has the request and holds it.
        std::function<bool(const TFormMain &)> held;
        std::function<void()> release;
        QString result; // how the result line begins
    } rows[] = {
        {"btnTest",
         [&](const TFormMain &window) {
             Edit(window, "edURLShoutcast")->setText(QStringLiteral("127.0.0.1"));
             Edit(window, "edPortShoutcast")->setText(QString::number(title.Port()));
             Edit(window, "edTestSend")->setText(QStringLiteral("Live"));
         },
         [&](const TFormMain &) { return title.Requests().size() == 1; }, [&] { titleGate.Open(); },
         QStringLiteral("Shoutcast update, ok!")},
        {"btnWebHookTest",
         [&](const TFormMain &window) {
             Edit(window, "edWebHookUrl")
                 ->setText(QStringLiteral("http://127.0.0.1:%1/np").arg(hook.Port()));
         },
         [&](const TFormMain &) { return hook.Requests().size() == 1; }, [&] { hookGate.Open(); },
         QStringLiteral("Web hook, ok!")},
        {"btnFillTable",
         [&](const TFormMain &window) {
             Edit(window, "edHostName")->setText(QStringLiteral("127.0.0.1"));
             Edit(window, "edPort")->setText(QString::number(ftp->Port()));
         },
         [&](const TFormMain &window) { return !window.OutletsIdle(); }, [&] { ftp.reset(); },
         QStringLiteral("Error, can't connect to FTP server!")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.button);
        const auto window = MakeLogWindow();
        row.fill(*window);
        auto *button = Find<QPushButton>(*window, row.button);
        ASSERT_TRUE(button->isEnabled());
        button->click();
        EXPECT_FALSE(button->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return row.held(*window); }, 5000));
        EXPECT_FALSE(button->isEnabled());
        button->click();

        row.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 10000));
        // Shown before the button came back.
        EXPECT_EQ(Lines(*window).filter(row.result).size(), 1)
            << Lines(*window).join(u'\n').toStdString();
        // Nothing else was sent.
        WaitForOutlets(*window);
        EXPECT_EQ(Lines(*window).filter(row.result).size(), 1)
            << Lines(*window).join(u'\n').toStdString();
        EXPECT_TRUE(dialogs.boxes.isEmpty());
    }
    EXPECT_EQ(title.Requests().size(), 1);
    EXPECT_EQ(hook.Requests().size(), 1);
}

ORAVINE_WINDOW_TEST_MAIN
