#pragma once

// Helpers shared by the database worker tests: a worker over a private queue
// folder that records its messages, and waits for its sending thread.
#include "DataBaseWorker.h"
#include "MariaDbServer.h"
#include "QtPrinters.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// An identifier for the mariadb client, quoted the way the server wants it.
inline QString Quoted(const QString &name) {
    QString inner = name;
    inner.replace(QLatin1Char('`'), QStringLiteral("``"));
    return QLatin1Char('`') + inner + QLatin1Char('`');
}

// A string literal for the mariadb client (the names used here hold no backslash).
inline QString Literal(const QString &text) {
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

struct WorkerSettings {
    QString host = QStringLiteral("127.0.0.1");
    QString dataBase;
    QString user = QString::fromLatin1(MariaDbServer::FullUser);
    QString password = QString::fromLatin1(MariaDbServer::FullPassword);
    int port = 0;
    QString queueFolder; // empty: a fresh temporary folder
    FlushTiming timing;
    int limit = SongQueue::DefaultLimit;
};

// A worker whose messages land in `messages`, with a spy on its attempts.
class RecordedWorker {
public:
    explicit RecordedWorker(const WorkerSettings &settings) {
        TDataBaseQueueOptions options;
        options.folder = settings.queueFolder.isEmpty() ? m_folder.path() : settings.queueFolder;
        options.timing = settings.timing;
        options.limit = settings.limit;
        worker = std::make_unique<TDataBaseWorker>(
            settings.host, settings.dataBase, settings.user, settings.password, settings.port,
            [this](TDataBaseWorker *sender, const QString &message) {
                EXPECT_NE(sender, nullptr);
                messages.append(message);
            },
            options);
        attempts = std::make_unique<QSignalSpy>(worker.get(), &TDataBaseWorker::AttemptFinished);
    }
    ~RecordedWorker() {
        attempts.reset();
        worker.reset();
    }

    TDataBaseWorker *operator->() const { return worker.get(); }

    // Waits until `count` attempts have ended since the last call (or since
    // the worker was made); true when the last of them had no failure.
    bool WaitForAttempts(int count = 1, int timeoutMs = 30000) {
        while (attempts->size() < count) {
            if (!attempts->wait(timeoutMs)) {
                ADD_FAILURE() << "no attempt ended within " << timeoutMs << " ms";
                return false;
            }
        }
        const bool ok = attempts->at(count - 1).at(0).toBool();
        attempts->remove(0, count);
        return ok;
    }

    // Saves and waits for the attempt the save started.
    bool Save(const QString &artist, const QString &title) {
        worker->SaveCurrentSong(artist, title);
        return WaitForAttempts();
    }

    QTemporaryDir m_folder;
    std::unique_ptr<TDataBaseWorker> worker;
    std::unique_ptr<QSignalSpy> attempts;
    QStringList messages;
};

inline QString WaitingLine(int rows) {
    return QStringLiteral("Rows waiting for the database: %1").arg(rows);
}
