// The "DB settings" page against the real database worker: which changes reach
// the worker, what the port field lets through, and "Test Connection".
#include "QtPrinters.h"
#include "WindowTestSupport.h"

#include "CodePage.h"
#include "DataBaseWorker.h"
#include "MariaDbSuite.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QString ParamsChanged = QStringLiteral("Connection parameter is changed");

class DataBasePageTest : public WindowTest {
protected:
    std::unique_ptr<TFormMain> MakeObservedWindow() {
        FormMainOptions options;
        options.dataBaseMessageTap = [this](const QString &message) { messages << message; };
        return MakeWindow(std::move(options));
    }
    qsizetype ParamChanges() const { return messages.count(ParamsChanged); }

    QStringList messages;
};

// Accepts connections on 127.0.0.1:3306 on its own thread and closes each at
// once, counting them; the worker's blocking connect then fails quickly.
class PortListener {
public:
    bool Listen(quint16 port) {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 4) != 0)
            return false;
        m_thread = std::thread([this] {
            for (;;) {
                const int client = ::accept(m_socket, nullptr, nullptr);
                if (client < 0)
                    return;
                ++accepted;
                ::close(client);
            }
        });
        return true;
    }
    ~PortListener() {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        if (m_thread.joinable())
            m_thread.join();
    }
    std::atomic<int> accepted{0};

private:
    int m_socket = -1;
    std::thread m_thread;
};

} // namespace

TEST_F(DataBasePageTest, LoadingReachesNoWorkerAndEachKeystrokeReachesItOnce) {
    WriteSettings("[DBConnect]\r\nServer=db.local\r\nDataBase=radio\r\nUser=dj\r\nPort=3310\r\n");
    const auto window = MakeObservedWindow();
    EXPECT_EQ(Edit(*window, "edDBServer")->text(), QStringLiteral("db.local"));
    EXPECT_EQ(ParamChanges(), 0);

    qsizetype expected = 0;
    for (const char *name :
         {"edDBServer", "edDBDataBase", "edDBUser", "edDBPassword", "edDBPort"}) {
        QLineEdit *field = Edit(*window, name);
        QTest::keyClicks(field, QStringLiteral("12"));
        expected += 2;
        EXPECT_EQ(ParamChanges(), expected) << name;
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(ParamChanges(), ++expected) << name;
    }
    // Setting a field to the text it holds changes nothing.
    Edit(*window, "edDBServer")->setText(Edit(*window, "edDBServer")->text());
    EXPECT_EQ(ParamChanges(), expected);
}

TEST_F(DataBasePageTest, PortFieldTakesDigitsAndBackspaceOnly) {
    const auto window = MakeObservedWindow();
    QLineEdit *port = Edit(*window, "edDBPort");
    port->clear();
    QTest::keyClicks(port, QStringLiteral("3a3 0-6x."));
    EXPECT_EQ(port->text(), QStringLiteral("3306"));
    QTest::keyClick(port, Qt::Key_Backspace);
    EXPECT_EQ(port->text(), QStringLiteral("330"));

    // Keyboard paste and cut are dropped before the field sees them.
    QGuiApplication::clipboard()->setText(QStringLiteral("99"));
    QTest::keyClick(port, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(port, Qt::Key_Insert, Qt::ShiftModifier);
    port->selectAll();
    QTest::keyClick(port, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(port->text(), QStringLiteral("330"));
}

TEST_F(DataBasePageTest, PortFieldShowsItsDigitsAndSelectsAllWithCtrlA) {
    const auto window = MakeObservedWindow();
    QLineEdit *port = Edit(*window, "edDBPort");
    port->clear();
    QTest::keyClicks(port, QStringLiteral("3307"));
    EXPECT_EQ(port->displayText(), QStringLiteral("3307"));

    QTest::keyClick(port, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(port->selectedText(), QStringLiteral("3307"));
    QTest::keyClick(port, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("3307"));
    // What is typed next replaces the selection, as in any field.
    QTest::keyClicks(port, QStringLiteral("3310"));
    EXPECT_EQ(port->displayText(), QStringLiteral("3310"));
}

TEST_F(DataBasePageTest, EmptyPortReachesTheWorkerAs3306) {
    PortListener listener;
    if (!listener.Listen(3306))
        GTEST_SKIP() << "127.0.0.1:3306 is taken on this machine";

    const auto window = MakeObservedWindow();
    Edit(*window, "edDBServer")->setText(QStringLiteral("127.0.0.1"));
    Edit(*window, "edDBUser")->setText(QStringLiteral("nobody"));
    Edit(*window, "edDBPort")->clear();
    Find<QPushButton>(*window, "btnTestConnect")->click();

    // The worker's failure reaches the user as its own error text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.boxes.isEmpty(); }, 15000));
    EXPECT_GE(listener.accepted.load(), 1);
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].kind, ShownBox::Error);
    EXPECT_FALSE(dialogs.boxes[0].text.isEmpty());
}

TEST_F(DataBasePageTest, TestConnectionShowsConnectedOrTheWorkersError) {
    QString error;
    const MariaDbServer *server = SharedMariaDb(&error);
    ASSERT_NE(server, nullptr) << error.toStdString();

    const auto window = MakeObservedWindow();
    Edit(*window, "edDBServer")->setText(server->Host());
    Edit(*window, "edDBDataBase")->setText(QStringLiteral("oravine_window"));
    Edit(*window, "edDBUser")->setText(QString::fromLatin1(MariaDbServer::FullUser));
    Edit(*window, "edDBPassword")->setText(QString::fromLatin1(MariaDbServer::FullPassword));
    Edit(*window, "edDBPort")->setText(QString::number(server->Port()));
    auto *button = Find<QPushButton>(*window, "btnTestConnect");

    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.boxes.isEmpty(); }, 15000));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].kind, ShownBox::Information);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("Connected"));

    Edit(*window, "edDBPassword")->setText(QStringLiteral("wrong"));
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.boxes.size() > 1; }, 15000));
    ASSERT_EQ(dialogs.boxes.size(), 2);
    EXPECT_EQ(dialogs.boxes[1].kind, ShownBox::Error);
    EXPECT_TRUE(dialogs.boxes[1].text.contains(QStringLiteral("Access denied")))
        << dialogs.boxes[1].text.toStdString();
    // The box showed the text the worker kept; reading it emptied it.
    EXPECT_TRUE(window->DataBaseWorker()->LastError().isEmpty());
}

// Another session holds the server's global read lock: the test's CREATE
// DATABASE is taken and not answered until Release(), as a server that hangs
// a statement does.
class ReadLockHolder {
public:
    explicit ReadLockHolder(const MariaDbServer &server)
        : m_server(server) {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), Name);
        connection.setHostName(server.Host());
        connection.setPort(server.Port());
        connection.setUserName(QString::fromLatin1(MariaDbServer::FullUser));
        connection.setPassword(QString::fromLatin1(MariaDbServer::FullPassword));
        EXPECT_TRUE(connection.open()) << connection.lastError().text().toStdString();
        QSqlQuery lock(connection);
        EXPECT_TRUE(lock.exec(QStringLiteral("FLUSH TABLES WITH READ LOCK")))
            << lock.lastError().text().toStdString();
    }
    ~ReadLockHolder() {
        Release();
        QSqlDatabase::removeDatabase(Name);
    }
    void Release() {
        QSqlDatabase connection = QSqlDatabase::database(Name, false);
        connection.close();
    }
    // How many statements wait for the lock: held by the server, unanswered.
    int Waiting() const {
        const QStringList rows =
            m_server.Exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                         "WHERE INFO LIKE 'CREATE DATABASE%'"));
        return rows.isEmpty() ? -1 : rows.constFirst().toInt();
    }

private:
    static inline const QString Name = QStringLiteral("ReadLockHolder");
    const MariaDbServer &m_server;
};

// "Test Connection" against a server that takes the test's statement and does
// not answer: the window goes on meanwhile, the button is greyed and a second
// click starts nothing; the box comes once the server answers. Closing the
// window while the server holds the test ends it at once (the client's own
// limit would be 30 s).
TEST_F(DataBasePageTest, TestConnectionRunsAsideOneAtATimeAndClosingEndsIt) {
    QString error;
    const MariaDbServer *server = SharedMariaDb(&error);
    ASSERT_NE(server, nullptr) << error.toStdString();
    const QString name = QStringLiteral("oravine_held");
    const auto fill = [&](const TFormMain &window) {
        Edit(window, "edDBServer")->setText(server->Host());
        Edit(window, "edDBDataBase")->setText(name);
        Edit(window, "edDBUser")->setText(QString::fromLatin1(MariaDbServer::FullUser));
        Edit(window, "edDBPassword")->setText(QString::fromLatin1(MariaDbServer::FullPassword));
        Edit(window, "edDBPort")->setText(QString::number(server->Port()));
    };

    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed while it waits" : "answered");
        server->ExecOrFail(QStringLiteral("DROP DATABASE IF EXISTS `oravine_held`"));
        auto window = MakeObservedWindow();
        fill(*window);
        auto *button = Find<QPushButton>(*window, "btnTestConnect");
        ReadLockHolder lock(*server);
        button->click();
        EXPECT_FALSE(button->isEnabled());
        // The window's thread runs while the server holds the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return lock.Waiting() == 1; }, 15000));
        EXPECT_TRUE(dialogs.boxes.isEmpty());
        EXPECT_FALSE(button->isEnabled());
        button->click();
        EXPECT_TRUE(window->DataBaseWorker()->Testing());
        EXPECT_FALSE(window->DataBaseWorker()->TestInBackground(
            [](bool) { ADD_FAILURE() << "a second test ran"; }));

        if (close) {
            QElapsedTimer closing;
            closing.start();
            ASSERT_TRUE(window->close());
            window.reset();
            EXPECT_LT(closing.elapsed(), 5000);
            QCoreApplication::processEvents();
            EXPECT_TRUE(dialogs.boxes.isEmpty());
            continue;
        }
        lock.Release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.boxes.isEmpty(); }, 15000));
        EXPECT_TRUE(button->isEnabled());
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes[0].kind, ShownBox::Information);
        EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Information"));
        EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("Connected"));
        // The second click asked for nothing that came later.
        EXPECT_EQ(messages.count(QStringLiteral("Start test")), 1);
        // Back, the button starts the next test.
        button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.boxes.size() == 2; }, 15000));
        EXPECT_EQ(dialogs.boxes[1].text, QStringLiteral("Connected"));
        dialogs.boxes.clear();
    }
}

ORAVINE_WINDOW_TEST_MAIN

// The first page's code page list and the DB page's box keep what the file
// says, also a name spelt otherwise than offered, and save what is picked.
TEST_F(DataBasePageTest, CodePageAndOneRowPerAiringGoThroughTheirControls) {
    WriteSettings("[Settings]\r\nCodePage=utf-8\r\n[DBConnect]\r\nOneRowPerAiring=1\r\n");
    {
        const auto window = MakeObservedWindow();
        EXPECT_EQ(Find<QComboBox>(*window, "cmbCodePage")->currentText(), QStringLiteral("utf-8"));
        EXPECT_TRUE(Find<QCheckBox>(*window, "chbOneRowPerAiring")->isChecked());
        EXPECT_TRUE(dialogs.boxes.isEmpty());
        ASSERT_TRUE(window->close());
    }
    QByteArray ini = ReadAll(SettingsPath());
    EXPECT_TRUE(ini.contains("\r\nCodePage=utf-8\r\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("\r\nOneRowPerAiring=1\r\n")) << ini.toStdString();
    {
        const auto window = MakeObservedWindow();
        auto *pages = Find<QComboBox>(*window, "cmbCodePage");
        EXPECT_EQ(pages->findText(QStringLiteral("KOI8-R")),
                  CodePage::OfferedNames().indexOf(u"KOI8-R"));
        pages->setCurrentIndex(pages->findText(QStringLiteral("KOI8-R")));
        Find<QCheckBox>(*window, "chbOneRowPerAiring")->setChecked(false);
        ASSERT_TRUE(window->close());
    }
    ini = ReadAll(SettingsPath());
    EXPECT_TRUE(ini.contains("\r\nCodePage=KOI8-R\r\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("\r\nOneRowPerAiring=0\r\n")) << ini.toStdString();
}
