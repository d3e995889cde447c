// Feeds arbitrary bytes to the FTP reply reader, once whole and once in
// pieces, and takes replies until it needs more. The pieces must give the
// same replies as the whole, and no byte may be looked at twice. Every
// reply is also read as an answer to "EPSV" and "PASV".
#include "FtpReplies.h"
#include "FtpReplyReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Taken {
    ReplyScan Scan;
    FtpReply Reply;
    bool operator==(const Taken &other) const {
        return Scan == other.Scan && Reply.Code == other.Reply.Code &&
               Reply.Lines == other.Reply.Lines;
    }
};

// Takes replies until the reader needs more or is of no more use.
void TakeAll(FtpReplyReader &reader, bool utf8, std::vector<Taken> &out) {
    for (;;) {
        Taken taken{ReplyScan::Incomplete, {}};
        taken.Scan = reader.Take(utf8, taken.Reply);
        if (taken.Scan == ReplyScan::Incomplete)
            return;
        if (taken.Scan == ReplyScan::Complete) {
            if (taken.Reply.Code < 0 || taken.Reply.Code > 999 || taken.Reply.Lines.isEmpty())
                std::abort();
            // Whatever the reply, a passive port is never 0.
            if (EpsvPort(taken.Reply) == quint16(0) || PasvPort(taken.Reply) == quint16(0))
                std::abort();
        }
        out.push_back(taken);
        if (taken.Scan == ReplyScan::TooLong)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the decoding and the size of the pieces.
    const bool utf8 = (data[0] & 0x80) != 0;
    const qsizetype piece = (data[0] & 0x7F) + 1;
    const QByteArrayView bytes(data + 1, qsizetype(size - 1));

    FtpReplyReader whole;
    whole.Append(bytes);
    std::vector<Taken> fromWhole;
    TakeAll(whole, utf8, fromWhole);

    FtpReplyReader pieces;
    std::vector<Taken> fromPieces;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        pieces.Append(bytes.sliced(at, qMin(piece, bytes.size() - at)));
        TakeAll(pieces, utf8, fromPieces);
        if (!fromPieces.empty() && fromPieces.back().Scan == ReplyScan::TooLong)
            break;
    }

    if (fromWhole != fromPieces)
        std::abort();
    if (whole.ScannedBytes() > bytes.size() || pieces.ScannedBytes() > bytes.size())
        std::abort();
    return 0;
}
