#include "StatusPanels.h"

#include <QLabel>
#include <QStatusBar>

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
        auto *label = new QLabel(QString::fromUtf16(panel.text), bar);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(index++));
        label->setFixedWidth(panel.width);
        label->setAlignment(panel.alignment | Qt::AlignVCenter);
        bar->addWidget(label);
        labels << label;
    }
    return labels;
}
