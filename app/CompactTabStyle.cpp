/*
 * Halves the blank space on either side of each tab's caption. It does this with a proxy over the
 * application's style, fitted to one tab bar at a time.
 */
#include "CompactTabStyle.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTabBar>

int CompactTabStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                                 const QWidget *widget) const {
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    // For example, a base space of 24 pixels becomes 12.
    return metric == PM_TabBarTabHSpace ? value / 2 : value;
}

void UseCompactTabs(QTabBar *tabBar) {
    // A new instance of the current style, made by name, so the proxy gets its own base object.
    auto *style = new CompactTabStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(tabBar);
    tabBar->setStyle(style);
}
