/*
 * Builds the status bar's six labels from a fixed table of width, alignment and text, alternating
 * captions with "00:00" time fields for FTP, Shoutcast and the database. Each label is a
 * StatusPanel whose size hints never fall below its design width, so the bar can widen a panel but
 * not narrow it.
 */
#include "StatusPanels.h"

#include <QLabel>
#include <QStatusBar>

#include <algorithm>

namespace {

// A panel keeps its design width and grows when its text needs more (a wider
// font, a 12-hour clock with "PM"), instead of clipping the time it shows.
class StatusPanel final : public QLabel {
public:
    StatusPanel(const QString &text, int designWidth, QWidget *parent)
        : QLabel(text, parent)
        , m_designWidth(designWidth) {
        // With a fixed horizontal policy, the layout gives the panel exactly the width of its
        // sizeHint.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        setMinimumWidth(designWidth);
    }
    QSize sizeHint() const override {
        const QSize hint = QLabel::sizeHint();
        // For example, a "00:00" panel designed at 50 px whose text needs 62 px reports 62; text
        // needing 30 px still reports 50.
        return {std::max(m_designWidth, hint.width()), hint.height()};
    }
    // Making the minimum equal the hint stops the bar from squeezing a panel below its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int m_designWidth;
};

} // namespace

QList<QLabel *> AddStatusPanels(QStatusBar *bar) {
    struct Panel {
        int width;
        Qt::Alignment alignment;
        const char16_t *text;
    };
    static const Panel panels[] = {
        {110, Qt::AlignRight, u"Last upload to FTP"},     {50, Qt::AlignLeft, u"00:00"},
        {130, Qt::AlignRight, u"Last update Shoutcast:"}, {50, Qt::AlignLeft, u"00:00"},
        {95, Qt::AlignLeft, u"Last update DB:"},          {50, Qt::AlignLeft, u"00:00"},
    };
    QList<QLabel *> labels;
    int index = 0;
    for (const Panel &panel : panels) {
        auto *label = new StatusPanel(QString::fromUtf16(panel.text), panel.width, bar);
        // Names follow table position; WindowCycleHost writes the database time into index 5.
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(index++));
        label->setAlignment(panel.alignment | Qt::AlignVCenter);
        bar->addWidget(label);
        labels << label;
    }
    return labels;
}
