// Handlers of the real window: "Test HTML", closing, errors in timer ticks,
// the playout log chooser, skins, and closing on SIGTERM.
#include "WindowTestSupport.h"

#include "ErrorBox.h"
#include "SignalCloser.h"
#include "SkinManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <csignal>
#include <optional>
#include <stdexcept>
#include <vector>

// The cases trace the rule. After a letter, a digit, "/" or "é", a full stop is added. After ".",
// "!", ")" or ",", and for empty text, the message stays as it is.
TEST(ErrorBoxText, AppendsAFullStopAfterCharactersAboveIt) {
    struct Case {
        const char16_t *message;
        const char16_t *shown;
    };
    const Case cases[] = {
        {u"Access denied", u"Access denied."},
        {u"Port 21", u"Port 21."},
        {u"Done.", u"Done."},
        {u"Really!", u"Really!"},
        {u"(none)", u"(none)"},
        {u"Folder /web/", u"Folder /web/."},
        {u"Café", u"Café."},
        {u"", u""},
        {u"a,", u"a,"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ErrorBoxText(QString::fromUtf16(c.message)), QString::fromUtf16(c.shown));
}

TEST_F(WindowTest, TestHtmlIsEnabledExactlyForTheHtmlAndJsonFormats) {
    const auto window = MakeWindow();
    auto *pages = Find<QTabWidget>(*window, "PageControl");
    auto *format = Find<QComboBox>(*window, "cmbFormat");
    auto *button = Find<QPushButton>(*window, "btnTestHTML");
    const struct {
        int format;
        bool enabled;
    } cases[] = {{0, false}, {1, true}, {-1, false}, {0, false}, {2, true}, {0, false}};
    for (const auto &c : cases) {
        // The format is set while page 0 shows, then the HTML tab is brought up, so the button's
        // state is read as that page appears.
        pages->setCurrentIndex(0);
        format->setCurrentIndex(c.format);
        pages->setCurrentWidget(window->findChild<QWidget *>(QStringLiteral("tabHTML")));
        EXPECT_EQ(button->isEnabled(), c.enabled) << c.format;
    }
    EXPECT_EQ(format->itemText(2), QStringLiteral("JSON"));
}

TEST_F(WindowTest, PortAndDelayFieldsTakeDigitsOnly) {
    const auto window = MakeWindow();
    for (const char *name : {"edPortShoutcast", "edDelayShoutcast", "edPort"}) {
        QLineEdit *field = Edit(*window, name);
        field->clear();
        // Of "8a0 -x1", the letters, the space and the minus are dropped, leaving "801".
        QTest::keyClicks(field, QStringLiteral("8a0 -x1"));
        EXPECT_EQ(field->text(), QStringLiteral("801")) << name;
    }
}

TEST_F(WindowTest, TabWalksEachPageRowByRow) {
    const auto window = MakeWindow();
    window->show();
    // Key clicks move focus only in an active window; the test stops if the window never becomes
    // active.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *pages = Find<QTabWidget>(*window, "PageControl");
    Find<QCheckBox>(*window, "cbUseV2")->setChecked(true); // edSID takes focus only when enabled

    const std::vector<const char *> chains[] = {
        {"DTDuration", "cmbFormat", "chBoxOnlyCurrentPlayingSong", "edOutputStr",
         "dtRefreshInterval", "cmbCodePage", "edLogFilePath", "btnOpenLogFile", "btnFillTable"},
        // Mount and User wait for Icecast.
        {"chBoxActiveShoutcast", "cbUseV2", "cmbServerType", "edURLShoutcast", "edPortShoutcast",
         "edDelayShoutcast", "edPasswordShoutcast", "edSID", "chBoxHTTPS", "edShoutcastCertificate",
         "seResendMinutes", "edTestSend", "btnTest"},
        {"edHostName", "chBoxFTPUpload", "edPort", "chBoxPassive", "edUserName", "cmbEncryption",
         "edPassword", "edFtpCertificate", "edFolder", "chBoxSafeReplace", "edLogFile",
         "edFtpKeyFile", "btnTestFtp"},
        {"MemoReplace"},
        {"MemoHeader", "MemoPlayed", "MemoCurrent", "MemoUpcoming", "MemoBottom", "btnTestHTML",
         "chBoxEscapeHtml"},
        {"chbAutoSave", "edDBServer", "edDBDataBase", "edDBUser", "edDBPassword", "edDBPort",
         "btnTestConnect", "chbOneRowPerAiring"},
        {"chBoxActiveWebHook", "cmbWebHookMethod", "seWebHookDelay", "edWebHookUrl",
         "edWebHookContentType", "edWebHookHeader", "MemoWebHookBody", "edWebHookCertificate",
         "btnWebHookTest"},
        {"SkinSelector", "SkinsDirectoryEdit", "SkinsDirectoryBrowse"},
    };
    // With "Test HTML" enabled, btnTestHTML joins the HTML page's chain; a disabled widget takes
    // no Tab focus.
    Find<QComboBox>(*window, "cmbFormat")->setCurrentIndex(1); // "Test HTML" enabled
    // Eight pages, each matched with the chain at the same index.
    for (int page = 0; page < 8; ++page) {
        pages->setCurrentIndex(page);
        QStringList expected;
        for (const char *name : chains[page])
            expected << QLatin1String(name);
        QWidget *first = window->findChild<QWidget *>(expected.constFirst());
        first->setFocus(Qt::TabFocusReason);
        QStringList visited;
        // A time picker takes one Tab per section before it lets go.
        for (int step = 0; step < 20 && QApplication::focusWidget(); ++step) {
            QWidget *focus = QApplication::focusWidget();
            // Leaving the current page ends the walk, so the last name recorded is where Tab left
            // the page.
            if (!pages->currentWidget()->isAncestorOf(focus))
                break;
            // Consecutive stops on one widget, such as a time picker's sections, are recorded
            // once.
            if (visited.isEmpty() || visited.constLast() != focus->objectName())
                visited << focus->objectName();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        EXPECT_EQ(visited, expected) << page;
    }
    // Buttons work from the keyboard.
    QLineEdit *path = Edit(*window, "edLogFilePath");
    // Space on the focused button acts as a click, and the preset answer comes back as the log
    // path.
    dialogs.fileAnswer = QStringLiteral("/station/now.log");
    pages->setCurrentIndex(0);
    Find<QPushButton>(*window, "btnOpenLogFile")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(path->text(), QStringLiteral("/station/now.log"));
}

TEST_F(WindowTest, TestHtmlWritesThePreviewAndOpensIt) {
    const QString log = Path(QStringLiteral("playing.log"));
    WriteAll(log, SampleLog);
    const auto window = MakeWindow();
    Edit(*window, "edLogFilePath")->setText(log);
    Find<QComboBox>(*window, "cmbFormat")->setCurrentIndex(1);

    Find<QPushButton>(*window, "btnTestHTML")->click();

    // The dialog service records the preview as opened instead of launching a viewer, so the path
    // can be compared.
    const QString preview = window->State().tmpHTMLFile;
    EXPECT_EQ(dialogs.opened, QStringList{preview});
    const QString html = ReadText(preview);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<head><title>Oravine List</title>")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<b>Band </td>")));
    EXPECT_EQ(Find<QLabel>(*window, "labCurrentSong")->text(), QStringLiteral("Band - Song"));
    EXPECT_TRUE(
        Find<QPlainTextEdit>(*window, "Memo")->toPlainText().contains(QStringLiteral("Next")));
    // After the click the test flag is back off and LastModifiedDate is 0.
    EXPECT_FALSE(window->State().isTestHTML);
    EXPECT_EQ(window->State().LastModifiedDate, 0.0);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

// The box on the HTML page starts ticked without a Settings.ini and unticked
// with one from before the key, and what it says is what the page gets.
TEST_F(WindowTest, EscapeHtmlBoxFollowsTheSettingsFileAndEscapesThePage) {
    const QString log = Path(QStringLiteral("playing.log"));
    // The "<" and "&" in the song show whether escaping happened: raw and escaped are the two
    // forms the page can hold.
    WriteAll(log, "|03:25| AC<DC, Rock & Roll\r\n");
    const QString raw = QStringLiteral("<b>AC<DC </td><td><b> Rock & Roll </td>");
    const QString escaped = QStringLiteral("<b>AC&lt;DC </td><td><b> Rock &amp; Roll </td>");
    struct Case {
        const char *name;
        std::optional<QByteArray> file; // none: no Settings.ini
        bool ticked;
    };
    const Case cases[] = {
        {"no file", std::nullopt, true},
        {"a file from before the key", QByteArray("[Settings]\r\nFormat=1\r\n"), false},
        {"the key off", QByteArray("[HTML Template]\r\nEscapeHtml=0\r\n"), false},
        {"the key on", QByteArray("[HTML Template]\r\nEscapeHtml=1\r\n"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own settings file or none; the previous case's window was
        // destroyed at the end of its loop pass.
        QFile::remove(SettingsPath());
        if (c.file)
            WriteSettings(*c.file);
        const auto window = MakeWindow();
        Edit(*window, "edLogFilePath")->setText(log);
        Find<QComboBox>(*window, "cmbFormat")->setCurrentIndex(1);
        auto *box = Find<QCheckBox>(*window, "chBoxEscapeHtml");
        EXPECT_EQ(box->isChecked(), c.ticked);

        // Both states are tried, the loaded one first, so every case writes the page with and
        // without escaping.
        for (const bool tick : {c.ticked, !c.ticked}) {
            box->setChecked(tick);
            Find<QPushButton>(*window, "btnTestHTML")->click();
            const QString html = ReadText(window->State().tmpHTMLFile);
            EXPECT_TRUE(html.contains(tick ? escaped : raw)) << tick << html.toStdString();
        }
        // The label is the song as the log has it, whatever the page gets.
        EXPECT_EQ(Find<QLabel>(*window, "labCurrentSong")->text(),
                  QStringLiteral("AC<DC - Rock & Roll"));
        ASSERT_TRUE(window->close());
        // The box was last set to the opposite of the loaded value, so that opposite is what
        // closing must save.
        EXPECT_TRUE(ReadText(SettingsPath())
                        .contains(c.ticked ? QStringLiteral("\r\nEscapeHtml=0\r\n")
                                           : QStringLiteral("\r\nEscapeHtml=1\r\n")));
    }
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(WindowTest, ClosingSavesTheSettingsAndDeletesThePreview) {
    const auto window = MakeWindow();
    window->show();
    // The preview exists before closing, so its absence afterwards shows that close deleted it.
    WriteAll(window->State().tmpHTMLFile, "<html/>");
    Edit(*window, "edHostName")->setText(QStringLiteral("ftp.radio.test"));

    EXPECT_TRUE(window->close());
    EXPECT_FALSE(QFileInfo::exists(window->State().tmpHTMLFile));
    EXPECT_TRUE(ReadText(SettingsPath()).contains(QStringLiteral("Host=ftp.radio.test")));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(WindowTest, UnwritableSettingsKeepTheWindowOpenAndThePreview) {
    // A settings path below a regular file fails for root as well.
    WriteAll(Path(QStringLiteral("blocker")), "not a folder");
    FormMainOptions options;
    options.settingsPath = Path(QStringLiteral("blocker/Settings.ini"));
    const auto window = MakeWindow(options);
    window->show();
    WriteAll(window->State().tmpHTMLFile, "<html/>");

    // Two attempts show the refusal repeats. Each keeps the window and the preview, and adds
    // exactly one error box.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(QFileInfo::exists(window->State().tmpHTMLFile));
        ASSERT_EQ(dialogs.boxes.size(), attempt);
        EXPECT_EQ(dialogs.boxes.last().kind, ShownBox::Error);
        EXPECT_EQ(dialogs.boxes.last().title, QStringLiteral("Oravine"));
        EXPECT_EQ(dialogs.boxes.last().text,
                  QStringLiteral("Unable to write to %1.").arg(options.settingsPath));
    }
}

TEST_F(WindowTest, AnErrorInATimerTickIsShownOnceAndTheTimerGoesOn) {
    const QString log = Path(QStringLiteral("broken.log"));
    // The second line's duration "4x:1y" cannot be read, while the first line is well formed.
    WriteAll(log, "|03:25| Band, Song\r\n|4x:1y| Bad, Duration\r\n");
    const auto window = MakeWindow();
    Edit(*window, "edLogFilePath")->setText(log);
    QSignalSpy ticks(&window->TimerRefresh(), &QTimer::timeout);
    // A 20 ms interval gives five ticks well inside the 5 s wait, yet only one error box may
    // appear.
    window->TimerRefresh().start(20);

    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 5; }, 5000));
    EXPECT_TRUE(window->TimerRefresh().isActive());
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].kind, ShownBox::Error);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Oravine"));
    // A log with a bad line gives its song to nothing, the label included; the
    // message area kept its content.
    EXPECT_EQ(Find<QLabel>(*window, "labCurrentSong")->text(), QString());
    EXPECT_TRUE(Find<QPlainTextEdit>(*window, "Memo")->toPlainText().isEmpty());
    EXPECT_TRUE(Find<QPushButton>(*window, "btnFillTable")->isEnabled());
}

TEST_F(WindowTest, AnExceptionEscapingAnyHandlerReachesTheErrorBox) {
    const auto window = MakeWindow();
    // The lambda runs from the event loop with the window as context, and its throw must reach the
    // box. The expected text has a full stop, as ErrorBoxText adds one.
    QTimer::singleShot(0, window.get(), [] { throw std::runtime_error("Disk on fire"); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.boxes.isEmpty(); }, 2000));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("Disk on fire."));
}

TEST_F(WindowTest, SelectTakesTheChosenLogAndCancelChangesNothing) {
    const auto window = MakeWindow();
    QLineEdit *path = Edit(*window, "edLogFilePath");
    const QString current = Path(QStringLiteral("now.log"));
    path->setText(current);
    auto *select = Find<QPushButton>(*window, "btnOpenLogFile");

    // With no fileAnswer the dialog counts as cancelled; fileDialogSelection shows the dialog was
    // opened on the current path.
    select->click(); // cancelled
    EXPECT_EQ(path->text(), current);
    EXPECT_EQ(dialogs.fileDialogSelection, QStringList{current});

    dialogs.fileAnswer = QStringLiteral("/station/logs/playing1_A.log");
    select->click();
    EXPECT_EQ(path->text(), QStringLiteral("/station/logs/playing1_A.log"));
}

TEST_F(WindowTest, SkinFolderAndSelectorDriveTheWindowsLook) {
    const QString folder = Path(QStringLiteral("skins"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Two skins whose names differ in case, plus a file that is not a skin. The list below is
    // sorted without regard to case and leaves notes.txt out.
    WriteAll(folder + QStringLiteral("/zeta.asz"), "QWidget { color: #112233; }");
    WriteAll(folder + QStringLiteral("/Alpha.asz"), "QWidget { color: #445566; }");
    WriteAll(folder + QStringLiteral("/notes.txt"), "not a skin");

    const auto window = MakeWindow();
    QLineEdit *field = Edit(*window, "SkinsDirectoryEdit");
    auto *selector = Find<QComboBox>(*window, "SkinSelector");

    // A folder that does not exist leaves the skin manager where it was.
    field->setText(Path(QStringLiteral("missing")));
    EXPECT_TRUE(window->Skins().Directory().isEmpty());

    dialogs.folderAnswer = folder;
    Find<QToolButton>(*window, "SkinsDirectoryBrowse")->click();
    // The folder dialog starts in the application's own folder.
    EXPECT_EQ(dialogs.folderStart, QCoreApplication::applicationDirPath());
    EXPECT_EQ(window->Skins().Directory(), folder);
    QStringList items;
    for (int i = 0; i < selector->count(); ++i)
        items << selector->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("No skin"), QStringLiteral("Alpha"),
                                  QStringLiteral("zeta")}));

    selector->setCurrentIndex(2);
    // setCurrentIndex alone does not emit activated, which only a user's choice sends, so the test
    // emits it to act as one.
    Q_EMIT selector->activated(2);
    EXPECT_TRUE(window->Skins().Active());
    EXPECT_EQ(window->Skins().SkinName(), QStringLiteral("zeta"));
    EXPECT_EQ(window->styleSheet(), QStringLiteral("QWidget { color: #112233; }"));

    selector->setCurrentIndex(0);
    Q_EMIT selector->activated(0);
    EXPECT_FALSE(window->Skins().Active());
    EXPECT_TRUE(window->styleSheet().isEmpty());

    // The folder field's text is saved even when it names no folder.
    field->setText(Path(QStringLiteral("gone")));
    // A path that names no folder leaves the manager on the old folder, yet that text is what gets
    // saved.
    EXPECT_EQ(window->Skins().Directory(), folder);
    ASSERT_TRUE(window->close());
    EXPECT_TRUE(ReadText(SettingsPath())
                    .contains(QStringLiteral("Directory=") + Path(QStringLiteral("gone"))));
}

// A skin is a readable file whose name ends in ".asz" in any case; folders,
// hidden files and other names are not listed.
TEST_F(WindowTest, SkinListTakesTheSuffixInAnyCaseAndFilesOnly) {
    const QString folder = Path(QStringLiteral("skins"));
    // A folder named like a skin checks that only files are listed.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/folder.asz")));
    for (const char *name :
         {"/Night.ASZ", "/day.Asz", "/plain.asz", "/notes.asz.txt", "/.hidden.asz"})
        WriteAll(folder + QLatin1String(name), "QWidget { color: #112233; }");
    // The names come out without the suffix and sorted without regard to case.
    const SkinManager skins(nullptr, folder);
    EXPECT_EQ(skins.SkinNames(), (QStringList{QStringLiteral("day"), QStringLiteral("Night"),
                                              QStringLiteral("plain")}));
}

TEST_F(WindowTest, StoredSkinIsRestoredFromItsFolder) {
    // ORAVINE_SOURCE_DIR is a string literal joined at compile time with "/skins", so the test
    // loads the skins in the source tree.
    const QString shipped = QString::fromUtf8(ORAVINE_SOURCE_DIR "/skins");
    WriteSettings(
        QStringLiteral("[Skins]\r\nDirectory=%1\r\nSkin Name=BlueIce\r\nSkin Active=1\r\n")
            .arg(shipped)
            .toUtf8());
    const auto window = MakeWindow();
    EXPECT_TRUE(window->Skins().Active());
    EXPECT_EQ(window->styleSheet(), ReadText(shipped + QStringLiteral("/BlueIce.asz")));
    EXPECT_EQ(Find<QComboBox>(*window, "SkinSelector")->currentText(), QStringLiteral("BlueIce"));
}

TEST_F(WindowTest, SigtermClosesTheWindowThroughItsClosePath) {
    const auto window = MakeWindow();
    window->show();
    // SignalCloser runs the lambda on SIGTERM, and raise sends that signal to this process.
    const SignalCloser closer([&] { window->CloseForSignal(); });
    ::raise(SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 3000));
    // The settings file exists afterwards, showing the signal went through the close path that
    // saves settings.
    EXPECT_TRUE(QFileInfo::exists(SettingsPath()));
}

// The macro's main builds the Application before Google Test starts, so every test can create
// widgets.
ORAVINE_WINDOW_TEST_MAIN
