// The reader and the renderer together, as one cycle runs them, with the
// templates, the replacement rules and the log all taken from the input:
// hostile templates ("%title" inside an artist, thousands of placeholders) and
// rules that grow the text («A||AA» many times over).
//
// The code page, picked from the input, reads the log and writes the output.
//
// Only OravineError may escape, and only with one of the cycle's messages; a
// rendering that succeeds stays within the size limits (lowered here so that
// inputs reach them quickly).
#include "OravineError.h"
#include "PlaylistRenderer.h"
#include "PlayoutLogReader.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

QString Text(FuzzedDataProvider &input, size_t maxBytes) {
    const std::string bytes = input.ConsumeRandomLengthString(maxBytes);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool IsCycleMessage(const QString &message) {
    static const char *const Starts[] = {
        "Invalid Timespan format",
        "Timespan element too long",
        "No mapping for the Unicode character exists",
        "The playout log \"",
        "The replacement rules in \"Replace:\" make the ",
        "The playlist entry for the song \"",
        "The playlist would be longer than ",
    };
    for (const char *start : Starts) {
        if (message.startsWith(QLatin1String(start)))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("fuzz.log"));

    FuzzedDataProvider input(data, size);
    SizeLimits limits;
    limits.logBytes = 256 * 1024;
    limits.fieldChars = 4096;
    limits.entryChars = 64 * 1024;
    limits.outputChars = 512 * 1024;

    const int format = input.ConsumeBool() ? FormatHtml : input.ConsumeIntegral<int>();
    const bool onlyFirst = input.ConsumeBool();
    const QStringList pages = CodePage::OfferedNames();
    const CodePage page =
        *CodePage::FromName(pages[input.ConsumeIntegralInRange<int>(0, int(pages.size()) - 1)]);
    const qint64 minimum = input.ConsumeIntegralInRange<int>(0, 3600) * TicksPerSecond;
    RenderTemplates templates;
    templates.OutputMask = Text(input, 256);
    templates.Header = Text(input, 256);
    templates.PlayedBody = Text(input, 256);
    templates.CurrentBody = Text(input, 256);
    templates.UpcomingBody = Text(input, 256);
    templates.Bottom = Text(input, 256);
    const QString rules = Text(input, 512);
    const std::string log = input.ConsumeRemainingBytesAsString();

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(log.data(), static_cast<qint64>(log.size()));
    file.close();

    try {
        PlayoutLogReader reader(rules, minimum, onlyFirst, limits, page);
        reader.Load(path);
        PlaylistRenderer renderer(limits);
        renderer.BeginOutput(format, templates);
        PlaylistEntry entry;
        int entries = 0;
        while (reader.Next(entry)) {
            renderer.AddEntry(entry);
            ++entries;
        }
        const QStringList output = renderer.FinishOutput();
        if (onlyFirst && entries > 1)
            std::abort();
        qsizetype chars = 0;
        for (const QString &line : output) {
            chars += line.size() + 2;
            if (line.size() > limits.entryChars && line != templates.Header &&
                line != templates.Bottom)
                std::abort();
        }
        if (chars > limits.outputChars)
            std::abort();
        if (format == FormatHtml &&
            (output.size() != entries + 2 || output.front() != templates.Header ||
             output.back() != templates.Bottom))
            std::abort();
        if (format != FormatHtml && output.size() != entries)
            std::abort();
        // One byte per character in an 8-bit page (a surrogate pair gives
        // one), up to three per UTF-16 unit in UTF-8; Windows-1252 is the
        // same whether named or not.
        const QByteArray bytes = OutputText(output, page);
        if (bytes.size() > (page.IsUtf8() ? 3 * chars : chars))
            std::abort();
        if (page.IsWindows1252() && bytes != OutputText(output))
            std::abort();
    } catch (const OravineError &error) {
        if (!IsCycleMessage(error.Message()))
            std::abort();
    }
    return 0;
}
