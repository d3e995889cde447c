// The window from the keyboard: Alt shortcuts on the page tabs and buttons, and
// time pickers that take digits as soon as they are entered.
#include "WindowTestSupport.h"

#include "QtPrinters.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimeEdit>

namespace {

class KeyboardTest : public WindowTest {
protected:
    std::unique_ptr<TFormMain> ActiveWindow() {
        auto window = MakeWindow();
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }
};

} // namespace

TEST_F(KeyboardTest, AltLettersOpenEachPageAndPressTheButtons) {
    const auto window = ActiveWindow();
    auto *pages = Find<QTabWidget>(*window, "PageControl");
    const struct {
        Qt::Key key;
        const char *page;
    } tabs[] = {{Qt::Key_K, "TabSkins"},   {Qt::Key_S, "TabShoutcast"},
                {Qt::Key_F, "TabFTP"},     {Qt::Key_M, "TabReplace"},
                {Qt::Key_H, "tabHTML"},    {Qt::Key_D, "tsDataBaseSettings"},
                {Qt::Key_W, "TabWebHook"}, {Qt::Key_C, "TabCurrent"}};
    for (const auto &tab : tabs) {
        QTest::keyClick(window.get(), tab.key, Qt::AltModifier);
        EXPECT_EQ(pages->currentWidget()->objectName(), QLatin1String(tab.page)) << tab.page;
    }

    // Each button's letter, on the page that shows it; none is taken by a tab.
    const struct {
        int page;
        Qt::Key key;
        const char *button;
    } buttons[] = {{0, Qt::Key_L, "btnOpenLogFile"}, {0, Qt::Key_U, "btnFillTable"},
                   {1, Qt::Key_N, "btnTest"},        {4, Qt::Key_T, "btnTestHTML"},
                   {5, Qt::Key_T, "btnTestConnect"}, {6, Qt::Key_T, "btnWebHookTest"}};
    for (const auto &b : buttons) {
        pages->setCurrentIndex(b.page);
        auto *button = Find<QPushButton>(*window, b.button);
        button->setEnabled(true);
        // Only count the press: the buttons' own work is tested elsewhere.
        button->disconnect(window.get());
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::keyClick(window.get(), b.key, Qt::AltModifier);
        // The button shows itself pressed for a moment before it clicks.
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicked.count() > 0; }, 2000)) << b.button;
        EXPECT_EQ(clicked.count(), 1) << b.button;
        EXPECT_EQ(pages->currentIndex(), b.page) << b.button;
    }
}

TEST_F(KeyboardTest, TimePickersTakeDigitsAtOnceHoweverTheyAreEntered) {
    const auto window = ActiveWindow();
    for (const char *name : {"DTDuration", "dtRefreshInterval"}) {
        auto *picker = Find<QTimeEdit>(*window, name);
        QLineEdit *line = picker->findChild<QLineEdit *>();
        ASSERT_NE(line, nullptr);
        // By mouse, on the minutes and on the seconds.
        const struct {
            int x;
            const char *typed;
            QTime shown;
        } clicks[] = {{4, "0345", QTime(0, 3, 45)}, {line->width() - 10, "27", QTime(0, 3, 27)}};
        Edit(*window, "edOutputStr")->setFocus();
        for (const auto &click : clicks) {
            QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(click.x, line->height() / 2));
            QApplication::processEvents();
            QTest::keyClicks(picker, QLatin1String(click.typed));
            EXPECT_EQ(picker->time(), click.shown) << name << " " << click.typed;
        }
        // By keyboard.
        Edit(*window, "edOutputStr")->setFocus();
        picker->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        QTest::keyClicks(picker, QStringLiteral("0130"));
        EXPECT_EQ(picker->time(), QTime(0, 1, 30)) << name;
    }
}

ORAVINE_WINDOW_TEST_MAIN
