#include "LogWatchHook.h"

#include "Engine.h"

LogWatchHook::LogWatchHook(Engine &engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine) {
    connect(&engine.Settings(), &SettingsStore::Changed, this, [this](SettingKey key) {
        if (key == SettingKey::LogFilePath || key == SettingKey::WatchLog)
            Follow();
    });
    Follow();
}

LogWatchHook::~LogWatchHook() = default;

void LogWatchHook::Follow() {
    // The file watcher (core/LogWatcher) is not part of this build yet: until
    // it is, the refresh timer alone finds the changes.
}
