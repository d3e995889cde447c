// The window's look with no skin and with each shipped skin: captions, page tabs,
// status panels and templates fit at the design size and enlarged, ticks show,
// and switching back to no skin brings the plain look back at once.
#include "WindowTestSupport.h"

#include "LocalTime.h"
#include "QtPrinters.h"
#include "SkinManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>

#include <map>

namespace {

// Adjacent string literals: the macro's source path with "/skins" appended.
const QString ShippedSkins = QStringLiteral(ORAVINE_SOURCE_DIR "/skins");
// An empty name stands for "no skin"; Choose maps it to the selector's first entry.
const QStringList Skins = {QString(), QStringLiteral("BlueIce"), QStringLiteral("Graphite")};

// What a skin may change and must give back: each named control's font, its
// size limits and the colours it is drawn with.
QString LookOf(const QWidget &widget) {
    const QPalette palette = widget.palette();
    // One string per control so two looks compare with == and a mismatch prints everything at
    // once; the last arg() fills the four colour slots in one call.
    return QStringLiteral("%1 min %2x%3 max %4x%5 base %6 text %7 window %8 button %9")
        .arg(widget.font().toString())
        .arg(widget.minimumWidth())
        .arg(widget.minimumHeight())
        .arg(widget.maximumWidth())
        .arg(widget.maximumHeight())
        .arg(palette.color(QPalette::Base).name(), palette.color(QPalette::Text).name(),
             palette.color(QPalette::Window).name(), palette.color(QPalette::Button).name());
}

// Maps each named control to its look, so looks before and after a skin can be compared name by
// name.
std::map<QString, QString> LooksOf(const QWidget &window) {
    std::map<QString, QString> looks;
    const QList<QWidget *> widgets = window.findChildren<QWidget *>();
    for (const QWidget *widget : widgets) {
        // Unnamed widgets and Qt's internal "qt_" children are left out; if two widgets share a
        // name, the map keeps the one found last.
        if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(u"qt_"))
            looks[widget->objectName()] = LookOf(*widget);
    }
    // The window itself is stored under the key "window" along with its children.
    looks[QStringLiteral("window")] = LookOf(window);
    return looks;
}

class LookTest : public WindowTest {
protected:
    // A window with a readable playout log and the shipped skins folder in its settings, shown at
    // its design size of 700 by 363.
    std::unique_ptr<TFormMain> SkinnedWindow() {
        // A log that reads: the window reads it at start, and the lights show
        // their everyday words.
        const QString log = Path(QStringLiteral("playing1_A.log"));
        WriteAll(log, "|03:25| Band, Song\r\n");
        WriteSettings(QStringLiteral("[Settings]\r\nLogFilePath=%1\r\n[Skins]\r\nDirectory=%2\r\n")
                          .arg(log, ShippedSkins)
                          .toUtf8());
        auto window = MakeWindow();
        window->resize(700, 363);
        window->show();
        return window;
    }
    static void Choose(TFormMain &window, const QString &skin) {
        auto *selector = Find<QComboBox>(window, "SkinSelector");
        const int index = skin.isEmpty() ? 0 : selector->findText(skin);
        ASSERT_GE(index, 0) << skin.toStdString();
        selector->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt sends only when the user picks an
        // entry, so the signal is emitted by hand to apply the skin.
        Q_EMIT selector->activated(index);
        // Lets pending events run before any look is read.
        QApplication::processEvents();
    }
};

// The first line of `memo` that is not shown in full: its text, or empty.
QString ClippedLine(QPlainTextEdit &memo) {
    // Lines are measured against the visible viewport, not the whole widget.
    const int height = memo.viewport()->height();
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
        // Empty blocks are skipped; they have no text that could be cut off.
        if (block.text().isEmpty())
            continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock);
        // A block counts as clipped if its end reaches the viewport's bottom edge or its start
        // lies above the top. For example, with a 100-pixel viewport, a block whose end rect's
        // bottom is at 104 is returned.
        if (memo.cursorRect(cursor).bottom() >= height ||
            memo.cursorRect(QTextCursor(block)).top() < 0)
            return block.text();
    }
    return QString();
}

} // namespace

TEST_F(LookTest, BackToNoSkinGivesEveryControlItsPlainLook) {
    const auto window = SkinnedWindow();
    // Taken before any skin is applied.
    const std::map<QString, QString> plain = LooksOf(*window);
    for (const QString &skin : {QStringLiteral("BlueIce"), QStringLiteral("Graphite")}) {
        Choose(*window, skin);
        // Each skin must change at least one control, or the return check below would prove
        // nothing.
        EXPECT_NE(LooksOf(*window), plain) << skin.toStdString();
        Choose(*window, QString());
        const std::map<QString, QString> back = LooksOf(*window);
        // Prints the application, line edit and password field fonts to the debug log for
        // diagnosis; it checks nothing.
        qDebug() << QApplication::font()
                 << QApplication::font(Find<QWidget>(*window, "edDBPassword"))
                 << QApplication::font("QLineEdit");
        // Every control seen without a skin must look the same again; at() throws if one has gone
        // missing.
        for (const auto &[name, look] : plain)
            EXPECT_EQ(back.at(name), look) << skin.toStdString() << " " << name.toStdString();
    }
}

TEST_F(LookTest, EveryTabCaptionPanelAndTemplateFitsInEachSkinAndSize) {
    const auto window = SkinnedWindow();
    auto *pages = Find<QTabWidget>(*window, "PageControl");
    QList<QLabel *> panels;
    // The six panels StatusPanel0 to StatusPanel5.
    for (int i = 0; i < 6; ++i)
        panels << Find<QLabel>(*window,
                               QStringLiteral("StatusPanel%1").arg(i).toLatin1().constData());
    // Times of day as wide as a status panel shows them: the 24-hour clock,
    // and the 12-hour one that needs more than the panel's design width.
    const QString lateTime = LongTimeText(QTime(23, 58, 58));
    // Panel 1 gets the US English 12-hour form, with its AM/PM marker, as the widest time text.
    panels[1]->setText(
        LongTimeText(QTime(23, 58, 58), QLocale(QLocale::English, QLocale::UnitedStates)));
    panels[3]->setText(lateTime);
    panels[5]->setText(lateTime);

    for (const QString &skin : Skins) {
        Choose(*window, skin);
        // The design size, then an enlarged one; each must fit.
        for (const QSize size : {QSize(700, 363), QSize(960, 520)}) {
            window->resize(size);
            QApplication::processEvents();
            const std::string where =
                (skin.isEmpty() ? std::string("no skin") : skin.toStdString()) + " at " +
                std::to_string(size.width());
            QTabBar *tabs = pages->tabBar();
            // If the tab bar wants more width than the page control has, some tab is pushed out of
            // sight.
            EXPECT_LE(tabs->sizeHint().width(), pages->width())
                << where << ": a page tab is hidden";
            // The row of lights: each light's words and the History button in full.
            for (const char *name :
                 {"HealthLightFtp", "HealthLightTitleUpdate", "HealthLightDatabase",
                  "HealthLightPlayoutLog", "btnHistory"}) {
                QWidget *control = Find<QWidget>(*window, name);
                EXPECT_GE(control->width(), control->sizeHint().width()) << where << ": " << name;
                EXPECT_GE(control->height(), control->minimumSizeHint().height())
                    << where << ": " << name;
            }
            for (QLabel *panel : panels) {
                // The pixel width the text needs in the panel's own font; contentsRect leaves out
                // the frame and margins.
                const int needed = panel->fontMetrics().horizontalAdvance(panel->text());
                EXPECT_GE(panel->contentsRect().width(), needed)
                    << where << ": " << panel->text().toStdString();
            }
            // Each page is made current in turn, because controls on hidden pages are not visible
            // and would be skipped.
            for (int page = 0; page < pages->count(); ++page) {
                pages->setCurrentIndex(page);
                QApplication::processEvents();
                const QList<QWidget *> controls = pages->currentWidget()->findChildren<QWidget *>();
                for (QWidget *control : controls) {
                    if (!control->isVisible())
                        continue;
                    // Only labels and buttons are checked against their minimum size hints, since
                    // their text is what gets cut.
                    if (qobject_cast<QLabel *>(control) ||
                        qobject_cast<QAbstractButton *>(control)) {
                        EXPECT_GE(control->width(), control->minimumSizeHint().width())
                            << where << ": " << control->objectName().toStdString();
                        EXPECT_GE(control->height(), control->minimumSizeHint().height())
                            << where << ": " << control->objectName().toStdString();
                    }
                    auto *memo = qobject_cast<QPlainTextEdit *>(control);
                    // Only memos on the HTML page are checked for lines cut off by the viewport.
                    if (memo && pages->currentWidget()->objectName() == u"tabHTML") {
                        EXPECT_EQ(ClippedLine(*memo), QString())
                            << where << ": " << memo->objectName().toStdString();
                    }
                }
            }
        }
    }
}

// Detects a tick by its pixels rather than the checked state, so a skin that draws the indicator
// as plain fill fails.
TEST_F(LookTest, ATickedBoxShowsATickInEachSkin) {
    const auto window = SkinnedWindow();
    auto *box = Find<QCheckBox>(*window, "chBoxOnlyCurrentPlayingSong");
    for (const QString &skin : Skins) {
        Choose(*window, skin);
        box->setChecked(true);
        QApplication::processEvents();
        QStyleOptionButton option;
        option.initFrom(box);
        // The indicator rectangle comes from the current style, so its size follows the skin.
        const QRect indicator =
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QImage image = box->grab(indicator).toImage();
        // Inside the indicator's border a tick stands out from the fill: count
        // the pixels far from the colour at the centre's edge.
        const QRect inner = image.rect().adjusted(2, 2, -2, -2);
        QMap<QRgb, int> colours;
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x)
                ++colours[image.pixel(x, y)];
        // The most frequent colour is taken as the fill.
        int fill = 0;
        for (int count : colours)
            fill = std::max(fill, count);
        const int area = inner.width() * inner.height();
        // At least an eighth of the inner area must differ from the fill: 18 of 144 pixels in the
        // example above.
        EXPECT_GE(area - fill, area / 8) << (skin.isEmpty() ? "no skin" : skin.toStdString());
        // Unticked again, so each skin's setChecked(true) is a real change.
        box->setChecked(false);
    }
}

ORAVINE_WINDOW_TEST_MAIN
