// Feeds arbitrary bytes to the playout log reader as a file and walks the pass
// to its end. Only OravineError may leave Load or Next.
//
// The log limit is lowered to 1 MiB so that long inputs (-max_len=2000000
// -len_control=0) reach the refusal by size as well as the walk; the field
// limit is lowered so that rules taken from the input reach it too.
#include "AnsiCodePage.h"
#include "OravineError.h"
#include "PlayoutLogReader.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("fuzz.log"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    file.close();

    SizeLimits limits;
    limits.logBytes = 1024 * 1024;
    limits.fieldChars = 1024;

    // The first byte picks the pass's options; the rules come from the input
    // too, so matching and replacing are exercised along with the walk.
    const unsigned options = size > 0 ? data[0] : 0;
    const QString rules =
        size > 1 ? ansi::Decode(QByteArrayView(data + 1, std::min<size_t>(size - 1, 16)))
                 : QString();
    PlayoutLogReader reader(rules, (options & 0x3F) * TicksPerSecond, (options & 0x40) != 0,
                            limits);
    try {
        reader.Load(path);
        if (static_cast<qint64>(size) > limits.logBytes)
            std::abort(); // a log above the limit was read
        PlaylistEntry entry;
        while (reader.Next(entry)) {
            // What the rules make of a field stays within the limit, or within
            // the line it came from.
            for (const QString *field : {&entry.Artist, &entry.Title, &entry.DurationText}) {
                if (field->size() > limits.fieldChars && field->size() > qsizetype(size))
                    std::abort();
            }
        }
    } catch (const OravineError &) {
    }
    return 0;
}
