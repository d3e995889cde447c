// Without a window, the playout log's problems are lines on standard error:
// one when the log stops being readable, one when it is back, none per tick.
#include "LogPathNotice.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// What the playout system (or an accident) makes of the log before a tick.
enum class LogState { File, Missing, Folder, LinkLoop, DanglingLink };

// The previous tick may have left a file, a link or a folder at this path, so both removals run
// and each tick builds its state on an empty path.
void MakeLog(const QString &path, LogState state) {
    QFile::remove(path);
    QDir(path).removeRecursively();
    switch (state) {
    case LogState::File:
        WriteAll(path, "|03:25| Band, Song\r\n");
        return;
    case LogState::Missing:
        return;
    case LogState::Folder:
        // A fatal assertion in a void helper returns only from MakeLog, not from the test, so the
        // tick's Check still runs on whatever was made.
        ASSERT_TRUE(QDir().mkdir(path));
        return;
    case LogState::LinkLoop:
        // The log names itself through a second link.
        QFile::remove(path + u".other"_qs);
        // The log points at path.other and path.other points back at the log, so resolving either
        // one never reaches a file. The partner link is removed just before this because
        // QFile::link will not overwrite an existing entry, and the removals at the top clear only
        // the log's own path.
        ASSERT_TRUE(QFile::link(path + u".other"_qs, path));
        ASSERT_TRUE(QFile::link(path, path + u".other"_qs));
        return;
    case LogState::DanglingLink:
        // The target `.gone` is never created, so the path exists as a link but cannot be opened;
        // the cases expect the same not-found line as for a missing log.
        ASSERT_TRUE(QFile::link(path + u".gone"_qs, path));
        return;
    }
}

// Each case runs its ticks against one fresh LogPathNotice, and a line is expected only on a tick
// whose state differs from the one before. A first tick that finds a readable log prints nothing.
// For example, "missing, then back" gives File (nothing), Missing (not found), Missing twice
// (nothing), File (can be read again), File (nothing). Both kinds of link count as not found,
// while a folder has its own line.
TEST(LogPathNotice, OneLinePerChangeOfStateNotOnePerTick) {
    struct Tick {
        LogState state;
        const char *line; // %1 is the log's path; nullptr: nothing printed
    };
    struct Case {
        const char *name;
        std::vector<Tick> ticks;
    };
    const Case cases[] = {
        {"a readable log says nothing",
         {{LogState::File, nullptr}, {LogState::File, nullptr}, {LogState::File, nullptr}}},
        {"missing, then back",
         {{LogState::File, nullptr},
          {LogState::Missing, "Playout log: not found (%1)"},
          {LogState::Missing, nullptr},
          {LogState::Missing, nullptr},
          {LogState::File, "Playout log: can be read again (%1)"},
          {LogState::File, nullptr}}},
        {"missing from the start",
         {{LogState::Missing, "Playout log: not found (%1)"},
          {LogState::Missing, nullptr},
          {LogState::File, "Playout log: can be read again (%1)"}}},
        {"turned into a folder",
         {{LogState::Folder, "Playout log: is a folder (%1)"},
          {LogState::Folder, nullptr},
          {LogState::File, "Playout log: can be read again (%1)"}}},
        {"a symbolic link loop",
         {{LogState::File, nullptr},
          {LogState::LinkLoop, "Playout log: not found (%1)"},
          {LogState::LinkLoop, nullptr},
          {LogState::File, "Playout log: can be read again (%1)"}}},
        {"a link to nothing",
         {{LogState::DanglingLink, "Playout log: not found (%1)"},
          {LogState::DanglingLink, nullptr}}},
        {"one problem after another, each told once",
         {{LogState::Missing, "Playout log: not found (%1)"},
          {LogState::Folder, "Playout log: is a folder (%1)"},
          {LogState::Folder, nullptr},
          {LogState::Missing, "Playout log: not found (%1)"},
          {LogState::File, "Playout log: can be read again (%1)"}}},
    };
    // A new temporary folder and a new notice for each case, so no remembered state carries over
    // into the next case.
    for (const Case &c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString log = dir.filePath(u"playing1_A.log"_qs);
        LogPathNotice notice;
        int tick = 0;
        for (const Tick &t : c.ticks) {
            MakeLog(log, t.state);
            // %1 is filled with the same full path that is passed to Check, so the expected line
            // names exactly that path.
            const std::optional<QString> expected =
                t.line ? std::optional<QString>(QString::fromUtf8(t.line).arg(log)) : std::nullopt;
            EXPECT_EQ(notice.Check(log), expected) << c.name << ", tick " << tick;
            ++tick;
        }
    }
}

// The remembered state goes with the path. A second path starts afresh and gets its own not-found
// line even though the first was just reported missing, and a repeated Check of that second path
// prints nothing. Neither file is ever created.
TEST(LogPathNotice, AnotherMissingLogIsToldByItsOwnPath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LogPathNotice notice;
    const QString first = dir.filePath(u"a.log"_qs);
    const QString second = dir.filePath(u"b.log"_qs);
    EXPECT_EQ(notice.Check(first), u"Playout log: not found (%1)"_qs.arg(first));
    EXPECT_EQ(notice.Check(second), u"Playout log: not found (%1)"_qs.arg(second));
    EXPECT_EQ(notice.Check(second), std::nullopt);
}

} // namespace
