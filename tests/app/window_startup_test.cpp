// Start-up of the real window: design defaults, the settings that have side
// effects while loading, the refresh interval and the stale preview file.
#include "WindowTestSupport.h"

#include "DataBaseWorker.h"
#include "HealthStrip.h"
#include "PlaylistRenderer.h"
#include "ShoutcastDelayTimer.h"
#include "SkinManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>

namespace {

// A text field's object name and its text.
struct Field {
    // Object name of the QLineEdit that Edit looks up in the window; it is also streamed into each
    // failure message, so a mismatch names its field.
    const char *name;
    const char16_t *text;
};

// Reads a named QPlainTextEdit and turns each '\n' into "\r\n", so the text can be compared with
// CRLF text such as the "é||e\r\n" replace list. A missing memo gives an empty QString, so the
// check fails as a mismatch instead of dereferencing null.
QString Memo(const TFormMain &window, const char *name) {
    const auto *memo = window.findChild<QPlainTextEdit *>(QLatin1String(name));
    return memo ? memo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"))
                : QString();
}

} // namespace

// No settings are written before MakeWindow, so every check below compares a design default.
TEST_F(WindowTest, FirstStartWithoutSettingsFileShowsTheDesignDefaults) {
    const auto window = MakeWindow();

    // The expected text of each line edit on a first start; passwords, SID, database fields and
    // certificates start empty.
    const Field fields[] = {
        {"edOutputStr", u"%artist - %title - %duration"},
        {"edLogFilePath", u"playing1_A.log"},
        {"edURLShoutcast", u"Host Name"},
        {"edPortShoutcast", u"80"},
        {"edDelayShoutcast", u"10"},
        {"edPasswordShoutcast", u""},
        {"edSID", u""},
        {"edTestSend", u""},
        {"edHostName", u"ftp.example.com"},
        {"edPort", u"21"},
        {"edUserName", u"user"},
        {"edPassword", u""},
        {"edFolder", u"Folder"},
        {"edLogFile", u"playing1_A.log"},
        {"edDBServer", u""},
        {"edDBDataBase", u""},
        {"edDBUser", u""},
        {"edDBPassword", u""},
        {"edDBPort", u"3306"},
        {"SkinsDirectoryEdit", u""},
        {"edFtpCertificate", u""},
        {"edMount", u"/stream"},
        {"edUserShoutcast", u"source"},
        {"edShoutcastCertificate", u""},
    };
    for (const Field &field : fields)
        EXPECT_EQ(Edit(*window, field.name)->text(), QString::fromUtf16(field.text)) << field.name;

    // The three password fields hide their text and use '*' as the mask character, as the widget's
    // own style reports it.
    for (const char *name : {"edPasswordShoutcast", "edPassword", "edDBPassword"}) {
        QLineEdit *field = Edit(*window, name);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password) << name;
        // The field is passed as the widget, so the hint comes from the style that actually
        // applies to that field.
        EXPECT_EQ(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field),
                  int(u'*'))
            << name;
    }
    // The port is no secret: it shows its digits.
    EXPECT_EQ(Edit(*window, "edDBPort")->echoMode(), QLineEdit::Normal);
    // Each of these eight boxes starts unticked; the roundtrip test below ticks the same eight.
    for (const char *name :
         {"chBoxOnlyCurrentPlayingSong", "chBoxActiveShoutcast", "cbUseV2", "chBoxFTPUpload",
          "chbAutoSave", "chBoxPassive", "chBoxSafeReplace", "chBoxHTTPS"})
        EXPECT_FALSE(Find<QCheckBox>(*window, name)->isChecked()) << name;

    EXPECT_EQ(window->windowTitle(), QStringLiteral("Oravine"));
    // 636 wide before the Web Hook page: every page's tab fits.
    EXPECT_EQ(window->size(), QSize(700, 363));
    EXPECT_EQ(Find<QTabWidget>(*window, "PageControl")->currentIndex(), 0);
    EXPECT_EQ(Find<QTabWidget>(*window, "PageControl")->height(), 230);
    EXPECT_TRUE(Find<QLabel>(*window, "labCurrentSong")->text().isEmpty());
    EXPECT_EQ(Find<QComboBox>(*window, "cmbFormat")->currentText(), QStringLiteral("Text"));
    EXPECT_EQ(Find<QTimeEdit>(*window, "DTDuration")->time(), QTime(0, 2, 0));
    EXPECT_EQ(Find<QTimeEdit>(*window, "dtRefreshInterval")->time(), QTime(0, 1, 0));
    // edSID is disabled while cbUseV2 is unticked (see the handler test below).
    EXPECT_FALSE(Edit(*window, "edSID")->isEnabled());
    EXPECT_EQ(Find<QComboBox>(*window, "cmbEncryption")->currentText(), QStringLiteral("None"));
    EXPECT_EQ(Find<QComboBox>(*window, "cmbServerType")->currentText(),
              QStringLiteral("Shoutcast"));
    EXPECT_TRUE(Find<QCheckBox>(*window, "cbUseV2")->isEnabled());
    // Mount and Icecast user stay disabled while the server type is Shoutcast; cbUseV2 on the line
    // above is enabled for that type.
    EXPECT_FALSE(Edit(*window, "edMount")->isEnabled());
    EXPECT_FALSE(Edit(*window, "edUserShoutcast")->isEnabled());
    // "off" rather than a number: the resend box starts at its lowest value, where a QSpinBox
    // shows its special-value text.
    EXPECT_EQ(Find<QSpinBox>(*window, "seResendMinutes")->text(), QStringLiteral("off"));

    EXPECT_TRUE(window->TimerRefresh().isActive());
    // 60000 ms follows from dtRefreshInterval's 0:01:00. The Shoutcast timer's 10000 below follows
    // from edDelayShoutcast's "10" seconds × 1000, and that timer stays disabled because the
    // Shoutcast box is unticked.
    EXPECT_EQ(window->TimerRefresh().interval(), 60000);
    EXPECT_FALSE(window->TimerShoutcast().IsEnabled());
    EXPECT_EQ(window->TimerShoutcast().Interval(), 10000);

    // Skins are off by default, so no style sheet is applied even though a skin name is already
    // chosen.
    EXPECT_FALSE(window->Skins().Active());
    EXPECT_EQ(window->Skins().SkinName(), QStringLiteral("BlueIce"));
    EXPECT_TRUE(window->styleSheet().isEmpty());
    EXPECT_NE(window->DataBaseWorker(), nullptr);
    EXPECT_FALSE(window->State().isTestHTML);
    EXPECT_EQ(window->State().LastModifiedDate, 0.0);

    // The message area starts as one empty block with no vertical scroll bar.
    const auto *memo = Find<QPlainTextEdit>(*window, "Memo");
    EXPECT_EQ(memo->document()->blockCount(), 1);
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    const RenderTemplates defaults = DefaultTemplates();
    EXPECT_EQ(Memo(*window, "MemoHeader"), defaults.Header);
    EXPECT_EQ(Memo(*window, "MemoPlayed"), defaults.PlayedBody);
    EXPECT_EQ(Memo(*window, "MemoCurrent"), defaults.CurrentBody);
    EXPECT_EQ(Memo(*window, "MemoUpcoming"), defaults.UpcomingBody);
    EXPECT_EQ(Memo(*window, "MemoBottom"), defaults.Bottom);
    EXPECT_EQ(Memo(*window, "MemoReplace"), QStringLiteral("é||e\r\n"));

    // Label and width pairs for StatusPanel0 to StatusPanel5; each caption panel is followed by
    // its "00:00" time panel.
    const char16_t *panels[] = {u"Last upload to FTP",     u"00:00",
                                u"Last update Shoutcast:", u"00:00",
                                u"Last update DB:",        u"00:00"};
    const int widths[] = {110, 50, 130, 50, 95, 50};
    for (int i = 0; i < 6; ++i) {
        // Panel names are built from the index: i = 2 looks for "StatusPanel2", which should read
        // "Last update Shoutcast:" and be 130 wide.
        const auto *panel = window->findChild<QLabel *>(QStringLiteral("StatusPanel%1").arg(i));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->text(), QString::fromUtf16(panels[i]));
        EXPECT_EQ(panel->width(), widths[i]);
    }
    // Which settings file this run uses, for whoever points at the status bar.
    EXPECT_EQ(Find<QStatusBar>(*window, "StatusBar")->toolTip(),
              QStringLiteral("Settings: ") + SettingsPath());
    // A clean first start shows no message box at all.
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(WindowTest, SettingsSurviveClosingAndTheNextStart) {
    // The skins folder of the source tree, joined to the path at compile time, so that SetActive
    // can find a real skin.
    const QString skins = QString::fromUtf8(ORAVINE_SOURCE_DIR "/skins");
    const Field fields[] = {
        {"edOutputStr", u"%title by %artist"},
        {"edLogFilePath", u"/srv/playout/now.log"},
        {"edURLShoutcast", u"stream.radio.test"},
        {"edPortShoutcast", u"8000"},
        {"edDelayShoutcast", u"25"},
        {"edPasswordShoutcast", u"sc-pass"},
        {"edSID", u"2"},
        {"edHostName", u"ftp.radio.test"},
        {"edPort", u"2121"},
        {"edUserName", u"webmaster"},
        {"edPassword", u"ftp pass \u00e9"},
        {"edFolder", u"htdocs/now"},
        {"edLogFile", u"playlist.txt"},
        {"edDBServer", u"127.0.0.1"},
        {"edDBDataBase", u"radio"},
        {"edDBUser", u"dj"},
        {"edDBPassword", u"db-pass"},
        {"edDBPort", u"3310"},
        {"edFtpCertificate", u"AB:CD"},
        {"edMount", u"/live, /live.aac"},
        {"edUserShoutcast", u"admin"},
        {"edShoutcastCertificate", u"ef01"},
    };
    // The same eight boxes as in the defaults test, now all ticked, so a value that is not saved
    // shows up as unticked.
    const char *boxes[] = {"chBoxOnlyCurrentPlayingSong",
                           "chBoxActiveShoutcast",
                           "cbUseV2",
                           "chBoxFTPUpload",
                           "chbAutoSave",
                           "chBoxPassive",
                           "chBoxSafeReplace",
                           "chBoxHTTPS"};
    // Non-ASCII text with a newline. Each memo gets its own name appended, so two memos saved into
    // each other's keys would fail the check.
    const QString memoText = QStringLiteral("<p>\u00c9t\u00e9 %artist</p>\n<hr>");
    const char *memos[] = {"MemoReplace", "MemoHeader",   "MemoPlayed",
                           "MemoCurrent", "MemoUpcoming", "MemoBottom"};
    {
        const auto window = MakeWindow();
        window->show();
        for (const Field &field : fields)
            Edit(*window, field.name)->setText(QString::fromUtf16(field.text));
        for (const char *name : boxes)
            Find<QCheckBox>(*window, name)->setChecked(true);
        for (const char *name : memos)
            Find<QPlainTextEdit>(*window, name)->setPlainText(memoText + QLatin1String(name));
        // Index 1 on each combo box differs from its default of 0, so the reload proves it was
        // stored.
        Find<QComboBox>(*window, "cmbFormat")->setCurrentIndex(1);
        Find<QComboBox>(*window, "cmbEncryption")->setCurrentIndex(1);
        Find<QComboBox>(*window, "cmbServerType")->setCurrentIndex(1);
        Find<QSpinBox>(*window, "seResendMinutes")->setValue(7);
        Find<QTimeEdit>(*window, "DTDuration")->setTime(QTime(0, 1, 15));
        // 0:00:20 is read back as a 20000 ms refresh interval below.
        Find<QTimeEdit>(*window, "dtRefreshInterval")->setTime(QTime(0, 0, 20));
        Edit(*window, "SkinsDirectoryEdit")->setText(skins);
        // Skin name and active flag are set on the skin manager directly, not through the
        // selector.
        window->Skins().SetSkinName(QStringLiteral("Graphite"));
        window->Skins().SetActive(true);
        // Position and size are set before close, so closing stores them together with the fields.
        window->move(40, 50);
        window->resize(800, 500);
        // The second window reads everything back from the settings file, so closing has to write
        // it.
        ASSERT_TRUE(window->close());
    }

    // A new window on the same settings file, which the first window wrote as it closed.
    const auto window = MakeWindow();
    // Restored before the window is first shown.
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(40, 50));
    // The stored size is the outer one; the frame is known once the window is shown.
    window->show();
    // The stored 800 × 500 is the outer size, so it is checked only after show, once the frame
    // exists.
    EXPECT_EQ(window->size(), QSize(800, 500));
    for (const Field &field : fields)
        EXPECT_EQ(Edit(*window, field.name)->text(), QString::fromUtf16(field.text)) << field.name;
    for (const char *name : boxes)
        EXPECT_TRUE(Find<QCheckBox>(*window, name)->isChecked()) << name;
    for (const char *name : memos)
        EXPECT_EQ(Find<QPlainTextEdit>(*window, name)->toPlainText(),
                  memoText + QLatin1String(name));
    EXPECT_EQ(Find<QComboBox>(*window, "cmbFormat")->currentIndex(), 1);
    EXPECT_EQ(Find<QComboBox>(*window, "cmbEncryption")->currentIndex(), 1);
    EXPECT_EQ(Find<QComboBox>(*window, "cmbServerType")->currentIndex(), 1);
    EXPECT_EQ(Find<QSpinBox>(*window, "seResendMinutes")->value(), 7);
    EXPECT_EQ(Find<QTimeEdit>(*window, "DTDuration")->time(), QTime(0, 1, 15));
    // The timers are derived from the reloaded fields: 0:00:20 gives 20000 ms, and the Shoutcast
    // delay "25" gives 25000 ms.
    EXPECT_EQ(window->TimerRefresh().interval(), 20000);
    EXPECT_EQ(window->TimerShoutcast().Interval(), 25000);
    // Icecast: its mount and user, not the Shoutcast version and SID.
    EXPECT_FALSE(Edit(*window, "edSID")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(*window, "cbUseV2")->isEnabled());
    EXPECT_TRUE(Edit(*window, "edMount")->isEnabled());
    EXPECT_TRUE(Edit(*window, "edUserShoutcast")->isEnabled());
    EXPECT_EQ(window->Skins().Directory(), skins);
    EXPECT_TRUE(window->Skins().Active());
    EXPECT_EQ(Find<QComboBox>(*window, "SkinSelector")->currentText(), QStringLiteral("Graphite"));
    // An active skin applies a non-empty style sheet to the window.
    EXPECT_FALSE(window->styleSheet().isEmpty());
    // Passwords never stand in the file as typed.
    QFile file(SettingsPath());
    // The raw bytes are searched, not the parsed values.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    // "ftp pass" leaves out the é, so the check does not depend on how that character would be
    // encoded.
    for (const char *secret : {"sc-pass", "db-pass", "ftp pass"})
        EXPECT_FALSE(stored.contains(secret)) << secret;
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

// Shows that loading goes through the same handlers as user edits, including for a value equal to
// the default.
TEST_F(WindowTest, StoredSettingsRunTheirHandlersWhileLoading) {
    // Delay equal to the field's default still replaces the timer's design
    // interval; a ticked v2 box enables the SID field.
    WriteSettings("[Shoutcast]\r\nDelay=10\r\nSCv2=1\r\nSID=7\r\n");
    const auto window = MakeWindow();
    // Delay=10 gives 10 × 1000 = 10000 ms.
    EXPECT_EQ(window->TimerShoutcast().Interval(), 10000);
    EXPECT_TRUE(Edit(*window, "edSID")->isEnabled());
    EXPECT_EQ(Edit(*window, "edSID")->text(), QStringLiteral("7"));

    // The handlers keep running after load: unticking v2 disables SID at once.
    Find<QCheckBox>(*window, "cbUseV2")->setChecked(false);
    EXPECT_FALSE(Edit(*window, "edSID")->isEnabled());
    Edit(*window, "edDelayShoutcast")->setText(QStringLiteral("5"));
    // Delay "5" gives 5 × 1000 = 5000 ms.
    EXPECT_EQ(window->TimerShoutcast().Interval(), 5000);
}

TEST_F(WindowTest, ServerTypeEnablesItsOwnFieldsAndUnknownNumbersAreKept) {
    // Encryption 7 has no item among the combo box's entries, and 99999 minutes is above what the
    // resend box can show.
    WriteSettings("[FTP]\r\nEncryption=7\r\n"
                  "[Shoutcast]\r\nSCv2=1\r\nServerType=1\r\nResendMinutes=99999\r\n");
    {
        const auto window = MakeWindow();
        auto *v2 = Find<QCheckBox>(*window, "cbUseV2");
        auto *type = Find<QComboBox>(*window, "cmbServerType");
        EXPECT_FALSE(v2->isEnabled());
        EXPECT_FALSE(Edit(*window, "edSID")->isEnabled());
        EXPECT_TRUE(Edit(*window, "edMount")->isEnabled());
        EXPECT_TRUE(Edit(*window, "edUserShoutcast")->isEnabled());
        // Switching the type back and forth enables and disables each group in turn.
        type->setCurrentIndex(0);
        EXPECT_TRUE(v2->isEnabled());
        EXPECT_TRUE(Edit(*window, "edSID")->isEnabled());
        EXPECT_FALSE(Edit(*window, "edMount")->isEnabled());
        EXPECT_FALSE(Edit(*window, "edUserShoutcast")->isEnabled());
        // Set back to 1 so the file written on close still holds ServerType=1.
        type->setCurrentIndex(1);

        // A number the box has no item for shows none, and stays as stored
        // so that the upload names it; the resend box shows its largest.
        EXPECT_EQ(Find<QComboBox>(*window, "cmbEncryption")->currentIndex(), -1);
        // The spin box clamps 99999 to its maximum, 35791, while the stored value is kept apart.
        EXPECT_EQ(Find<QSpinBox>(*window, "seResendMinutes")->value(), 35791);
        ASSERT_TRUE(window->close());
    }
    // After close, the file still holds the original 7 and 99999, not the -1 index or the clamped
    // 35791 the widgets showed.
    const QByteArray stored = ReadAll(SettingsPath());
    EXPECT_TRUE(stored.contains("\r\nEncryption=7\r\n")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("\r\nServerType=1\r\n"));
    EXPECT_TRUE(stored.contains("\r\nResendMinutes=99999\r\n"));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(WindowTest, AnErrorWhileLoadingIsShownAndStartUpGoesOn) {
    // Delay=abc cannot convert; the keys after it in [Shoutcast] and in the later sections must
    // still load.
    WriteSettings("[Shoutcast]\r\nDelay=abc\r\nSCv2=1\r\n"
                  "[Settings]\r\nLogFilePath=/music/now.log\r\n"
                  "[DBConnect]\r\nServer=db.local\r\nPort=3307\r\n");
    const auto window = MakeWindow();

    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].kind, ShownBox::Error);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Oravine"));
    // The box carries the exact conversion message, under the window title as its caption.
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("'abc' is not a valid integer value."));
    // The interval stays as it was; later keys still load; the worker exists.
    EXPECT_EQ(window->TimerShoutcast().Interval(), 60000);
    // SCv2=1 comes after the bad Delay in the same section and is still applied.
    EXPECT_TRUE(Edit(*window, "edSID")->isEnabled());
    EXPECT_EQ(Edit(*window, "edLogFilePath")->text(), QStringLiteral("/music/now.log"));
    EXPECT_EQ(Edit(*window, "edDBServer")->text(), QStringLiteral("db.local"));
    EXPECT_EQ(Edit(*window, "edDBPort")->text(), QStringLiteral("3307"));
    EXPECT_NE(window->DataBaseWorker(), nullptr);
}

TEST_F(WindowTest, RefreshIntervalCountsTheTimeOfDayInEveryLocale) {
    // A 12-hour clock writes and reads "12:02:30 AM"; the interval is still 2:30.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // On a 12-hour clock 12 AM is hour 0, so 12:02:30 AM is 0:02:30 = 150 s, hence 150000 ms
    // below.
    WriteSettings("[Settings]\r\nRefreshInterval=12:02:30 AM\r\n");
    const auto window = MakeWindow();
    QLocale::setDefault(previous);

    auto *picker = Find<QTimeEdit>(*window, "dtRefreshInterval");
    EXPECT_EQ(picker->time(), QTime(0, 2, 30));
    EXPECT_EQ(window->TimerRefresh().interval(), 150000);
    EXPECT_TRUE(window->TimerRefresh().isActive());

    // The user's changes: zero stops the timer, a later value starts it again.
    picker->setTime(QTime(0, 0, 0));
    EXPECT_FALSE(window->TimerRefresh().isActive());
    picker->setTime(QTime(0, 0, 45));
    EXPECT_TRUE(window->TimerRefresh().isActive());
    EXPECT_EQ(window->TimerRefresh().interval(), 45000);
}

TEST_F(WindowTest, StoredZeroRefreshIntervalKeepsTheTimerFromFiring) {
    // Loading a zero interval has to leave the timer stopped, the same as the user setting it.
    WriteSettings("[Settings]\r\nRefreshInterval=00:00:00\r\n");
    const auto window = MakeWindow();
    EXPECT_FALSE(window->TimerRefresh().isActive());
}

TEST_F(WindowTest, SameIntervalDoesNotRestartTheCountdown) {
    const auto window = MakeWindow();
    // Lets the countdown run about 300 ms, so a restart would push remainingTime back up to about
    // 60000.
    QTest::qWait(300);
    const int before = window->TimerRefresh().remainingTime();
    auto *picker = Find<QTimeEdit>(*window, "dtRefreshInterval");
    picker->setTime(QTime(0, 1, 0));            // unchanged: no signal, no restart
    // Runs the handler with the unchanged value directly, since setTime with the same time emits
    // nothing; the handler itself has to skip restarting.
    Q_EMIT picker->timeChanged(picker->time()); // the handler itself, same value
    // The countdown only kept falling, so it was not restarted.
    EXPECT_LE(window->TimerRefresh().remainingTime(), before);
    picker->setTime(QTime(0, 1, 30));
    // 1:30 gives 90000 ms; more than 60000 left proves the timer restarted with the new interval.
    EXPECT_GT(window->TimerRefresh().remainingTime(), 60000);
}

TEST_F(WindowTest, StalePreviewIsDeletedAtStartUp) {
    // A preview left from an earlier run, at the path the window records as tmpHTMLFile.
    const QString preview = Path(QStringLiteral("TestHTML.html"));
    WriteAll(preview, "<html>left over</html>");
    const auto window = MakeWindow();
    EXPECT_EQ(window->State().tmpHTMLFile, preview);
    EXPECT_FALSE(QFileInfo::exists(preview));
}

// What a start needs no part of waits until it is used: the log file dialog,
// the history window and, with saving off, any database connection (and so
// the driver with its client library).
TEST_F(WindowTest, StartUpLeavesTheDialogsAndTheDatabaseDriverUntilUsed) {
    // Saving to the database is off, so even with a server named, no connection should be opened.
    WriteSettings("[DBConnect]\r\nServer=127.0.0.1\r\nDataBase=radio\r\nAutoSaveToDataBase=0\r\n");
    const auto window = MakeWindow();
    window->show();
    // Lets any queued start-up work run before checking that nothing was created.
    QApplication::processEvents();

    EXPECT_EQ(window->findChild<QFileDialog *>(), nullptr);
    EXPECT_EQ(window->Lights().History(), nullptr);
    // No QSqlDatabase connection exists, so no driver was requested during start-up.
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty())
        << QSqlDatabase::connectionNames().join(u' ').toStdString();

    // The file dialog named "OpenDialog" and the history window come into being only on their
    // buttons' clicks.
    Find<QPushButton>(*window, "btnOpenLogFile")->click();
    EXPECT_NE(window->findChild<QFileDialog *>(QStringLiteral("OpenDialog")), nullptr);
    Find<QPushButton>(*window, "btnHistory")->click();
    EXPECT_NE(window->Lights().History(), nullptr);
}

ORAVINE_WINDOW_TEST_MAIN
