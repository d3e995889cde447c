#include "LocalTime.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

namespace {

QDateTime Local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

TEST(DayCountTest, KnownPoints) {
    struct Case {
        QDateTime time;
        double days;
    };
    const Case cases[] = {
        {Local(1899, 12, 30, 0, 0), 0.0},
        {Local(1899, 12, 31, 18, 0), 1.75},
        {Local(2021, 1, 1, 12, 0), 44197.5},
        {Local(1899, 12, 29, 6, 0), -1.25}, // whole part back, fraction forward
        {Local(1800, 1, 1, 0, 0), -36522.0},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(ToDayCount(c.time), c.days) << c.time.toString().toStdString();
        EXPECT_EQ(FromDayCount(c.days), c.time) << c.days;
    }
}

TEST(DayCountTest, RoundTripsToTheMillisecond) {
    for (const QDateTime &t :
         {Local(2024, 5, 17, 14, 5, 9, 250), Local(2024, 12, 31, 23, 59, 59, 999),
          Local(1899, 12, 28, 23, 59, 59, 999)}) {
        EXPECT_EQ(FromDayCount(ToDayCount(t)), t) << t.toString().toStdString();
    }
    // Rounding up to the next midnight moves to the next day.
    EXPECT_EQ(FromDayCount(44197.0 - 1e-10), Local(2021, 1, 1, 0, 0));
    EXPECT_FALSE(FromDayCount(std::numeric_limits<double>::quiet_NaN()).isValid());
}

TEST(DayCountTest, KeepsMilliseconds) {
    const QDateTime a = Local(2024, 5, 17, 14, 5, 9, 250);
    EXPECT_GT(ToDayCount(a.addMSecs(1)), ToDayCount(a));
}

class DstTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    void TearDown() override {
        qputenv("TZ", m_oldTz);
        tzset();
    }
    QByteArray m_oldTz;
};

TEST_F(DstTest, ADayWithAClockChangeIsStillOneDay) {
    // 2021-03-28: clocks went from 02:00 to 03:00 in Berlin.
    const QDateTime afterChange = Local(2021, 3, 28, 3, 30);
    ASSERT_EQ(afterChange.offsetFromUtc(), 7200);
    EXPECT_DOUBLE_EQ(ToDayCount(afterChange), 44283.0 + 3.5 / 24);
    EXPECT_EQ(FromDayCount(44283.0 + 3.5 / 24), afterChange);
    // A time given in UTC is counted on the local clock.
    EXPECT_DOUBLE_EQ(ToDayCount(afterChange.toUTC()), 44283.0 + 3.5 / 24);
}

TEST(LongTimeTextTest, LocaleFormatWithoutTimeZone) {
    struct Case {
        QTime time;
        const char16_t *locale;
        const char16_t *text;
    };
    const Case cases[] = {
        {QTime(14, 5, 9), u"en_US", u"2:05:09 PM"},
        {QTime(0, 0, 0), u"en_US", u"12:00:00 AM"},
        {QTime(14, 5, 9), u"de_DE", u"14:05:09"},
        {QTime(14, 5, 9), u"C", u"14:05:09"},
        {QTime(14, 5, 9), u"zh_CN", u"14:05:09"}, // zone in front
        {QTime(14, 5, 9), u"fi_FI", u"14.05.09"},
        // The zone in brackets goes with its brackets: "H:mm:ss (t)".
        {QTime(9, 5, 9), u"es_ES", u"9:05:09"},
        // ... and with the comma that sets it apart: "HH:mm:ss, t".
        {QTime(14, 5, 9), u"be_BY", u"14:05:09"},
        // A quoted literal after the clock stays.
        {QTime(14, 5, 9), u"bg_BG", u"14:05:09 \u0447."},
    };
    for (const Case &c : cases) {
        const QString locale = QString::fromUtf16(c.locale);
        EXPECT_EQ(LongTimeText(c.time, QLocale(locale)), QString::fromUtf16(c.text))
            << locale.toStdString();
    }
}

} // namespace
