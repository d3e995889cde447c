// Feeds arbitrary bytes to the HTTP client's response reader, as one piece and
// again in small pieces, and stores the Set-Cookie values of any head it
// reads. The two feedings must agree, the kept body and the Cookie line must
// stay within their bounds, and nothing may crash.
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target http_response_fuzz
//   mkdir -p /tmp/http-corpus && build/fuzz/tests/fuzz/http_response_fuzz -max_len=4096 \
//       -max_total_time=600 -artifact_prefix=/tmp/ /tmp/http-corpus tests/fuzz/corpus/http_response
#include "HttpCookieJar.h"
#include "HttpResponse.h"

#include <QByteArrayView>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qsizetype KeepBody = 64;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Feeds `bytes` in pieces of `piece` bytes; returns the bytes used.
qsizetype FeedInPieces(ResponseReader &reader, QByteArrayView bytes, qsizetype piece) {
    qsizetype used = 0;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        const QByteArrayView part = bytes.sliced(at, std::min(piece, bytes.size() - at));
        const qsizetype took = reader.Feed(part);
        Check(took >= 0 && took <= part.size());
        // Bytes are left over only once the response has ended or failed.
        if (took < part.size())
            Check(reader.CurrentState() == ResponseReader::State::Done ||
                  reader.CurrentState() == ResponseReader::State::Failed);
        used += took;
    }
    return used;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the size of the small pieces.
    const qsizetype piece = 1 + data[0] % 16;
    const QByteArrayView bytes(data + 1, static_cast<qsizetype>(size - 1));

    ResponseReader whole(KeepBody);
    const qsizetype usedWhole = FeedInPieces(whole, bytes, std::max<qsizetype>(1, bytes.size()));
    ResponseReader pieces(KeepBody);
    const qsizetype usedPieces = FeedInPieces(pieces, bytes, piece);

    Check(whole.Body().size() <= KeepBody);
    // A head too large is found at a size that depends on the pieces; every
    // other outcome must not.
    if (whole.FailureKind() != ResponseReader::Fault::HeadTooLarge &&
        pieces.FailureKind() != ResponseReader::Fault::HeadTooLarge) {
        Check(whole.CurrentState() == pieces.CurrentState());
        Check(whole.FailureKind() == pieces.FailureKind());
        Check(whole.HasHead() == pieces.HasHead());
        Check(whole.Body() == pieces.Body());
        if (whole.CurrentState() != ResponseReader::State::Failed)
            Check(usedWhole == usedPieces);
    }
    if (!pieces.HasHead())
        return 0;
    const ResponseHead &head = pieces.Head();
    // Three digits, and never an interim status: those are skipped.
    Check(head.status >= 0 && head.status <= 999);
    Check(head.status >= 200 || head.status < 100);
    (void)KeepsConnectionOpen(head);
    const BodyFraming framing = FramingOf(head);
    Check(framing.length >= 0);

    const CookieLimits limits{4, 256, 300};
    HttpCookieJar jar(limits);
    const QUrl url(QStringLiteral("http://radio.example.com:8000/admin/metadata"));
    jar.Store(head.Values("Set-Cookie"), url);
    Check(jar.Cookies().size() <= 2 * limits.perDomain); // host and parent domain
    const QByteArray line = jar.CookieLine(url);
    Check(QByteArrayView("Cookie: ").size() + line.size() <= limits.line);
    for (const char c : line)
        Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    return 0;
}
