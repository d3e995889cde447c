#pragma once

#include <QObject>

class Engine;

// Starts a refresh cycle when the playout log has been written, instead of
// waiting for the next tick: follows the settings LogFilePath and WatchLog and
// calls Engine::LogChanged() when the log has settled after a write. The
// refresh timer stays as the fallback, and the cycle's modification-time gate
// still decides whether anything is published.
class LogWatchHook : public QObject {
    Q_OBJECT
public:
    explicit LogWatchHook(Engine &engine, QObject *parent = nullptr);
    ~LogWatchHook() override;

private:
    void Follow();

    Engine &m_engine;
};
