// The FTP page's SFTP choice: the port it proposes, the key file it keeps,
// and the Test button that offers to pin a host key not yet trusted,
// against a real OpenSSH server on 127.0.0.1.

#include "WindowTestSupport.h"

#include "SshServer.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <vector>

namespace {

using namespace Qt::StringLiterals;

class SftpPageTest : public WindowTest {};

TEST_F(SftpPageTest, ChoosingSftpProposesPort22OnlyForPort21AndALoadedFileKeepsItsPort) {
    struct Case {
        const char *name;
        QString portBefore;
        QString portAfter;
    };
    const std::vector<Case> cases = {
        {"a port of the user's own", u"2222"_s, u"2222"_s},
        {"the FTP port", u"21"_s, u"22"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(SettingsPath());
        const auto window = MakeWindow();
        window->show();
        Edit(*window, "edPort")->setText(c.portBefore);
        auto *encryption = Find<QComboBox>(*window, "cmbEncryption");
        ASSERT_EQ(encryption->count(), 3);
        EXPECT_EQ(encryption->itemText(2), u"SFTP (SSH)"_s);
        // As the user picks it: from the keyboard, the last item.
        encryption->setFocus();
        QTest::keyClick(encryption, Qt::Key_End);
        EXPECT_EQ(encryption->currentIndex(), 2);
        EXPECT_EQ(Edit(*window, "edPort")->text(), c.portAfter);
        ASSERT_TRUE(window->close());
    }
    // Saved as chosen (the last case's), the key file with it; loaded again
    // as saved.
    {
        const auto window = MakeWindow();
        EXPECT_EQ(Edit(*window, "edPort")->text(), u"22"_s);
        Edit(*window, "edFtpKeyFile")->setText(u"/home/radio/.ssh/id_ed25519"_s);
        ASSERT_TRUE(window->close());
    }
    const QString ini = QString::fromUtf8(ReadAll(SettingsPath()));
    EXPECT_TRUE(ini.contains(u"Encryption=2\r\n"_s)) << ini.toStdString();
    EXPECT_TRUE(ini.contains(u"KeyFile=/home/radio/.ssh/id_ed25519\r\n"_s)) << ini.toStdString();

    // A file that says SFTP on port 21 is taken as it is.
    WriteSettings("[FTP]\r\nPort=21\r\nEncryption=2\r\n");
    const auto window = MakeWindow();
    EXPECT_EQ(Find<QComboBox>(*window, "cmbEncryption")->currentIndex(), 2);
    EXPECT_EQ(Edit(*window, "edPort")->text(), u"21"_s);
    ASSERT_TRUE(window->close());
}

TEST_F(SftpPageTest, TheTestOffersToPinAHostKeyNotYetTrusted) {
    SshServer server;
    ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
    const QString fingerprint = server.HostKeyFingerprint();
    const auto window = MakeWindow();
    window->show();
    Edit(*window, "edHostName")->setText(u"127.0.0.1"_s);
    Find<QComboBox>(*window, "cmbEncryption")->setCurrentIndex(2);
    Edit(*window, "edPort")->setText(QString::number(server.Port()));
    Edit(*window, "edUserName")->setText(server.User());
    Edit(*window, "edPassword")->setText(server.Password());
    Edit(*window, "edFolder")->clear();
    auto *test = Find<QPushButton>(*window, "btnTestFtp");

    // No: nothing is pinned, and the next test asks again.
    dialogs.confirmAnswer = false;
    test->click();
    // The test runs in the background; the button comes back when it ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test->isEnabled(); }, 30000));
    ASSERT_EQ(dialogs.boxes.size(), 2);
    EXPECT_EQ(dialogs.boxes[0].kind, ShownBox::Error);
    EXPECT_TRUE(dialogs.boxes[0].text.contains(u"host key is not known: its fingerprint is "_s +
                                               fingerprint))
        << dialogs.boxes[0].text.toStdString();
    EXPECT_EQ(dialogs.boxes[1].kind, ShownBox::Question);
    EXPECT_TRUE(dialogs.boxes[1].text.contains(fingerprint + u" (ED25519)"_s))
        << dialogs.boxes[1].text.toStdString();
    EXPECT_TRUE(Edit(*window, "edFtpCertificate")->text().isEmpty());

    // Yes: the key is pinned, and the test then gets through every step.
    dialogs.boxes.clear();
    dialogs.confirmAnswer = true;
    test->click();
    // The test runs in the background; the button comes back when it ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test->isEnabled(); }, 30000));
    ASSERT_EQ(dialogs.boxes.size(), 2);
    EXPECT_EQ(Edit(*window, "edFtpCertificate")->text(), fingerprint);
    dialogs.boxes.clear();
    test->click();
    // The test runs in the background; the button comes back when it ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test->isEnabled(); }, 30000));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].kind, ShownBox::Information) << dialogs.boxes[0].text.toStdString();
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith(
        u"Connect to 127.0.0.1:%1 with SFTP: ok, host key %2 (ED25519), pinned\n"_s
            .arg(server.Port())
            .arg(fingerprint)))
        << dialogs.boxes[0].text.toStdString();
    ASSERT_TRUE(window->close());
}

} // namespace

ORAVINE_WINDOW_TEST_MAIN
