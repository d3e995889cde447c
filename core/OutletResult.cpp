/*
 * Makes results stamped with the current time, and maps successful FTP and title-update results to
 * their status bar panel and the time text shown there.
 */
#include "OutletResult.h"

#include "LocalTime.h"

OutletResult ResultNow(Outlet outlet, Outcome outcome, const QString &text) {
    const QDateTime now = QDateTime::currentDateTime();
    // Started and ended share one reading of the clock, so the result spans no time.
    return OutletResult{outlet, outcome, now, now, text};
}

int StatusPanelOf(const OutletResult &result) {
    if (result.outcome != Outcome::Success)
        return -1;
    switch (result.outlet) {
    case Outlet::Ftp:
        return 1;
    case Outlet::TitleUpdate:
        return 3;
    default:
        return -1;
    }
}

QString StatusPanelText(const OutletResult &result) {
    return LongTimeText(result.ended.time());
}
