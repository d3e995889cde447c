#pragma once

// Shared by the window tests: a dialog service with pre-set answers, a
// fixture that builds the real window on settings and temp folders of its
// own, and one whose windows read a playout log in that folder.

#include "Application.h"
#include "DialogService.h"
#include "FormMain.h"
#include "FtpServer.h"
#include "PlayoutLog.h"
#include "TestFiles.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

struct ShownBox {
    enum Kind { Error, Information, Question };
    Kind kind;
    QString title;
    QString text;
};

// Records every box instead of showing it, and answers file and folder
// dialogs with what the test set beforehand (nothing: the user cancels).
class PresetDialogs final : public DialogService {
public:
    void ShowError(QWidget *, const QString &title, const QString &text) override {
        boxes.push_back({ShownBox::Error, title, text});
    }
    void ShowInformation(QWidget *, const QString &title, const QString &text) override {
        boxes.push_back({ShownBox::Information, title, text});
    }
    bool Confirm(QWidget *, const QString &title, const QString &text) override {
        boxes.push_back({ShownBox::Question, title, text});
        return confirmAnswer;
    }
    std::optional<QString> OpenFileName(QFileDialog &dialog) override {
        fileDialogSelection = dialog.selectedFiles();
        return fileAnswer;
    }
    std::optional<QString> ExistingFolder(QWidget *, const QString &start) override {
        folderStart = start;
        return folderAnswer;
    }
    void OpenDocument(const QString &path) override { opened << path; }

    QList<ShownBox> boxes;
    std::optional<QString> fileAnswer;
    bool confirmAnswer = false; // questions are answered No unless a test says Yes
    std::optional<QString> folderAnswer;
    QStringList fileDialogSelection;
    QString folderStart;
    QStringList opened;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        SetDialogs(&dialogs);
    }
    void TearDown() override { SetDialogs(nullptr); }

    QString Path(const QString &name) const { return m_dir.filePath(name); }
    QString SettingsPath() const { return Path(QStringLiteral("Settings.ini")); }

    void WriteSettings(const QByteArray &ini) { WriteAll(SettingsPath(), ini); }

    // The real window, with Settings.ini, the preview file and the history in
    // the test's folder.
    std::unique_ptr<TFormMain> MakeWindow(FormMainOptions options = {}) {
        if (options.settingsPath.isEmpty())
            options.settingsPath = SettingsPath();
        if (options.tempFolder.isEmpty())
            options.tempFolder = m_dir.path();
        if (options.historyFolder.isEmpty())
            options.historyFolder = Path(QStringLiteral("history"));
        auto window = std::make_unique<TFormMain>(std::move(options));
        // The cycle at start runs now, on the settings file as the test wrote
        // it, not at some later moment in the middle of the test.
        QCoreApplication::processEvents();
        return window;
    }

    template <class Control> static Control *Find(const TFormMain &window, const char *name) {
        auto *control = window.findChild<Control *>(QLatin1String(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    static QLineEdit *Edit(const TFormMain &window, const char *name) {
        return Find<QLineEdit>(window, name);
    }

    // Fills in the FTP page to upload into `folder` (empty: the login folder)
    // on `server`, as its account.
    static void FillFtpPage(const TFormMain &window, const FtpServer &server,
                            const QString &folder = QString()) {
        Edit(window, "edHostName")->setText(QStringLiteral("127.0.0.1"));
        Edit(window, "edPort")->setText(QString::number(server.Port()));
        Edit(window, "edUserName")->setText(server.Options().user);
        Edit(window, "edPassword")->setText(server.Options().password);
        Edit(window, "edFolder")->setText(folder);
    }

    PresetDialogs dialogs;

private:
    QTemporaryDir m_dir;
};

// A playout log with a song on air, one played before it and one to come.
// The outlets work on threads of their own: waits until they have done what
// they were given and their results are shown.
inline void WaitForOutlets(const TFormMain &window) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.OutletsIdle(); }, 70000));
    QCoreApplication::processEvents();
}

inline const QByteArray SampleLog =
    "|03:25| Band, Song\r\n|04:10| Other, Tune\r\n\r\n|03:00| Next, Up\r\n";

// A window test whose windows read the playout log m_log, which holds
// SampleLog at the start.
class LogWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_log.SetPath(Path(QStringLiteral("playing1_A.log")));
        m_log.Write(SampleLog);
    }

    // The real window with "Path Log File:" on m_log.
    std::unique_ptr<TFormMain> MakeLogWindow(FormMainOptions options = {}) {
        auto window = MakeWindow(std::move(options));
        Edit(*window, "edLogFilePath")->setText(m_log.Path());
        return window;
    }

    PlayoutLog m_log;
};

#define ORAVINE_WINDOW_TEST_MAIN                                                                   \
    int main(int argc, char **argv) {                                                              \
        Application application(argc, argv);                                                       \
        ::testing::InitGoogleTest(&argc, argv);                                                    \
        return RUN_ALL_TESTS();                                                                    \
    }
