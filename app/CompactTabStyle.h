#pragma once

#include <QProxyStyle>

class QTabBar;

// Narrows the blank space around each tab's caption, so that the seven page
// tabs fit the window's design width with the platform's wider fonts.
class CompactTabStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
};

// Gives `tabBar` a CompactTabStyle over the application's style; the tab bar owns it.
void UseCompactTabs(QTabBar *tabBar);
