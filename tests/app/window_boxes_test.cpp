// The window's boxes, shown for real (offscreen): a box must never stop the
// timers, the outlets, closing or a signal while it waits for its OK.

#include "FormMain.h"
#include "FtpServer.h"
#include "SignalCloser.h"
#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>

namespace {

// The texts of the boxes open now.
QStringList OpenBoxTexts() {
    QStringList texts;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            texts << box->text();
    }
    return texts;
}

void CloseOpenBoxes() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            box->done(QMessageBox::Ok);
    }
}

// A box that waits in its own event loop would hang the test for good; this
// clicks boxes away every few seconds, so such a test ends and fails instead.
class Rescue {
public:
    Rescue() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_used = m_used || !OpenBoxTexts().isEmpty();
            CloseOpenBoxes();
        });
        m_timer.start(12000);
    }
    bool Used() const { return m_used; }

private:
    QTimer m_timer;
    bool m_used = false;
};

class WindowBoxTest : public LogWindowTest {
protected:
    void SetUp() override {
        LogWindowTest::SetUp();
        SetDialogs(nullptr); // the real boxes
    }
    void TearDown() override {
        CloseOpenBoxes();
        QApplication::processEvents();
        LogWindowTest::TearDown();
    }
};

TEST_F(WindowBoxTest, TimersKeepPublishingWhileAnErrorBoxIsOpenAndARepeatOpensNoSecond) {
    m_log.Write("|3:2x| A, B\r\n");
    const auto window = MakeLogWindow();
    window->show();
    const Rescue rescue;
    window->TimerRefresh().start(100);

    ASSERT_TRUE(QTest::qWaitFor([] { return !OpenBoxTexts().isEmpty(); }, 5000));
    EXPECT_EQ(OpenBoxTexts(), QStringList{u"Invalid Timespan format."_qs});

    // The box stays open; the next change of the log is still taken up.
    m_log.Write("|03:25| Band, Song\r\n|04:00| Old, Past\r\n");
    auto *label = Find<QLabel>(*window, "labCurrentSong");
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == u"Band - Song"_qs; }, 5000));

    // The same fault again, while its box is still open: no second box.
    const double before = window->State().LastModifiedDate;
    m_log.Write("|3:2x| A, B\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->State().LastModifiedDate > before; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(OpenBoxTexts(), QStringList{u"Invalid Timespan format."_qs});

    // And the window still closes, saving its settings.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(QFileInfo::exists(SettingsPath()));
    EXPECT_FALSE(rescue.Used()) << "a box blocked until it was clicked away";
}

TEST_F(WindowBoxTest, SigtermEndsTheProgramWhileTheUnableToWriteBoxIsOpen) {
    WriteAll(Path(u"blocker"_qs), "not a folder");
    FormMainOptions options;
    options.settingsPath = Path(u"blocker/Settings.ini"_qs);
    const auto window = MakeWindow(options);
    window->show();
    const SignalCloser closer([&] { window->CloseForSignal(); });
    const Rescue rescue;

    EXPECT_FALSE(window->close());
    EXPECT_EQ(OpenBoxTexts(), QStringList{u"Unable to write to %1."_qs.arg(options.settingsPath)});
    // Closing again while it is open: the same box, not a second one.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(OpenBoxTexts().size(), 1);

    ::raise(SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 3000));
    EXPECT_FALSE(rescue.Used()) << "a box blocked until it was clicked away";
}

TEST_F(WindowBoxTest, SongsAndBoxTextsAreShownAsPlainText) {
    m_log.Write("|03:25| <b>A</b>, <img src='x.png'>\r\n");
    // A temporary folder whose name looks like markup, and cannot be written.
    FormMainOptions options;
    options.tempFolder = Path(u"<i>gone"_qs);
    const auto window = MakeLogWindow(options);
    window->show();

    Find<QComboBox>(*window, "cmbFormat")->setCurrentIndex(1);
    Find<QPushButton>(*window, "btnTestHTML")->setEnabled(true);
    Find<QPushButton>(*window, "btnTestHTML")->click();

    auto *label = Find<QLabel>(*window, "labCurrentSong");
    const QString song = u"<b>A</b> - <img src='x.png'>"_qs;
    EXPECT_EQ(label->text(), song);
    // Drawn as its characters: as wide as the whole text, not one bold letter.
    EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(song));

    ASSERT_EQ(OpenBoxTexts().size(), 1);
    EXPECT_TRUE(OpenBoxTexts().at(0).startsWith(u"Cannot create file \""_qs + options.tempFolder));
    QLabel *boxLabel = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            boxLabel = box->findChild<QLabel *>(u"qt_msgbox_label"_qs);
    ASSERT_NE(boxLabel, nullptr);
    EXPECT_EQ(boxLabel->textFormat(), Qt::PlainText);
}

TEST_F(WindowBoxTest, AKeyFolderThatCannotBeWrittenLosesOnlyThePasswords) {
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    WriteAll(Path(u"blocker"_qs), "not a folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path(u"blocker/config"_qs)));
    WriteSettings("[FTP]\r\nPassword=kept\r\n");
    const auto window = MakeWindow();
    window->show();
    Edit(*window, "edPassword")->setText(u"new secret"_qs);
    Edit(*window, "edHostName")->setText(u"ftp.radio.test"_qs);

    EXPECT_TRUE(window->close());
    qputenv("XDG_CONFIG_HOME", home);

    const QString ini = ReadText(SettingsPath());
    EXPECT_TRUE(ini.contains(u"Host=ftp.radio.test"_qs)) << ini.toStdString();
    EXPECT_TRUE(ini.contains(u"Password=kept"_qs)) << ini.toStdString();
    EXPECT_FALSE(ini.contains(u"new secret"_qs));
    // The box outlives the closed window and says what was not saved and why.
    const QStringList texts = OpenBoxTexts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.at(0).startsWith(
        u"The password [FTP] Password was not saved and keeps its stored value: "
        u"Unable to write to "_qs))
        << texts.at(0).toStdString();
}

TEST_F(WindowBoxTest, ALongSkinFolderComesBackWholeAndOnlyTypingIsLimited) {
    const QString folder = u"/srv/"_qs + QString(300, u'k');
    WriteSettings(u"[Skins]\r\nDirectory=%1\r\n"_qs.arg(folder).toUtf8());
    const auto window = MakeWindow();
    QLineEdit *field = Edit(*window, "SkinsDirectoryEdit");
    EXPECT_EQ(field->text(), folder);
    ASSERT_TRUE(window->close());
    EXPECT_TRUE(ReadText(SettingsPath()).contains(u"Directory="_qs + folder));

    // Typing stops at 255 characters; an over-long text can still be shortened.
    field->setText(QString(254, u'a'));
    QTest::keyClicks(field, u"bcd"_qs);
    EXPECT_EQ(field->text(), QString(254, u'a') + u"b"_qs) << field->text().size();
    field->setText(folder);
    field->setCursorPosition(int(folder.size()));
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), folder.chopped(1)) << field->text().size();
    QTest::keyClicks(field, u"x"_qs);
    EXPECT_EQ(field->text(), folder.chopped(1)) << field->text().size();
}

TEST_F(WindowBoxTest, WidthAndHeightAreTheOuterSize) {
    // Both widths above the narrowest the page tabs allow.
    WriteSettings("[Form]\r\nWidth=760\r\nHeight=450\r\n");
    const auto window = MakeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QSize frame = window->frameGeometry().size() - window->size();
    ASSERT_FALSE(frame.isEmpty()) << "the platform draws no frame: nothing to tell apart";
    EXPECT_EQ(window->frameGeometry().size(), QSize(760, 450));

    window->resize(720, 400);
    ASSERT_TRUE(window->close());
    const QString ini = ReadText(SettingsPath());
    EXPECT_TRUE(ini.contains(u"Width=%1"_qs.arg(720 + frame.width()))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(u"Height=%1"_qs.arg(400 + frame.height()))) << ini.toStdString();
}

// The FTP page's Test runs every step with what the page holds and shows the
// steps in a box that does not wait for its OK: information when all passed,
// the error icon when one failed.
TEST_F(WindowBoxTest, FtpTestShowsEachStepInABox) {
    struct Case {
        const char *name;
        QString password;
        bool passive;
        QMessageBox::Icon icon;
        QStringList lines; // the test file's random name as NAME
    };
    const Case cases[] = {
        {"all steps pass, passive",
         u"secret"_qs,
         true,
         QMessageBox::Information,
         {u"Connect to 127.0.0.1:PORT: ok"_qs, u"Log in as radio: ok"_qs,
          u"Folder: empty, the login folder is used"_qs, u"List the folder: ok, 0 entries"_qs,
          u"Store test file NAME: ok"_qs, u"Delete test file NAME: ok"_qs}},
        {"the login is refused",
         u"wrong"_qs,
         false,
         QMessageBox::Critical,
         {u"Connect to 127.0.0.1:PORT: ok"_qs,
          u"Log in as radio: failed: Authentication failed."_qs}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpServer ftp;
        ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
        const auto window = MakeWindow();
        window->show();
        FillFtpPage(*window, ftp);
        Edit(*window, "edPassword")->setText(c.password);
        Find<QCheckBox>(*window, "chBoxPassive")->setChecked(c.passive);
        const Rescue rescue;

        auto *test = Find<QPushButton>(*window, "btnTestFtp");
        test->click();
        // It runs in the background: the button is busy, the window answers.
        EXPECT_FALSE(test->isEnabled());

        QMessageBox *shown = nullptr;
        const auto boxShown = [&] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                    shown = box;
            return shown != nullptr;
        };
        ASSERT_TRUE(QTest::qWaitFor(boxShown, 20000));
        EXPECT_TRUE(test->isEnabled());
        EXPECT_EQ(shown->windowTitle(), u"FTP connection test"_qs);
        EXPECT_EQ(shown->icon(), c.icon);
        QString text = shown->text();
        text.replace(QString::number(ftp.Port()), u"PORT"_qs);
        text.replace(QRegularExpression(u"oravine-test-[0-9a-f]{8}\\.txt"_qs), u"NAME"_qs);
        EXPECT_EQ(text.split(u'\n'), c.lines);
        // The data connections followed the page's mode.
        EXPECT_EQ(!ftp.Commands().filter(u"EPSV"_qs).isEmpty(), c.passive);
        EXPECT_TRUE(QDir(ftp.Root()).isEmpty());
        EXPECT_FALSE(rescue.Used()) << "a box blocked until it was clicked away";
        CloseOpenBoxes();
        ASSERT_TRUE(window->close());
    }
}

} // namespace

ORAVINE_WINDOW_TEST_MAIN
