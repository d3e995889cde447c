#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

// The playout log as a playout system writes it: each write replaces the whole
// file and gives it a last-write time one second after the one before (and
// not earlier than five seconds ago), so every write is a change, also two
// writes within one second of the clock.
class PlayoutLog {
public:
    explicit PlayoutLog(QString path = QString())
        : m_path(std::move(path)) {}

    const QString &Path() const { return m_path; }
    void SetPath(const QString &path) { m_path = path; }

    // The last-write time of the last Write(); invalid before the first.
    QDateTime Time() const { return m_time; }

    // The test fails when the file cannot be written.
    void Write(const QByteArray &bytes) {
        const QDateTime earliest = QDateTime::currentDateTime().addSecs(-5);
        m_time = m_time.isValid() ? std::max(m_time.addSecs(1), earliest) : earliest;
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << m_path.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
        // Written out now, or the close would move the time on again.
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(m_time, QFileDevice::FileModificationTime));
    }

private:
    QString m_path;
    QDateTime m_time;
};
