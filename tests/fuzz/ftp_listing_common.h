#pragma once

// Shared by the MLSD and LIST listing fuzz targets: walks a listing made of
// the input and checks what every name must be.
#include "FtpListing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

inline void WalkListing(ListingFormat format, const uint8_t *data, size_t size) {
    if (size == 0)
        return;
    // The first byte picks the decoding and when the walk stops.
    const bool utf8 = (data[0] & 0x80) != 0;
    const int stopAfter = data[0] & 0x7F;
    const FtpListing listing{
        QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)), format, utf8};
    int seen = 0;
    listing.ForEachName([&](const QString &name) {
        // A name is never empty, never the folder itself or its parent, and
        // never holds the line end that ended its line.
        if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'\n'))
            std::abort();
        ++seen;
        return stopAfter == 0 || seen < stopAfter;
    });
    if (stopAfter != 0 && seen > stopAfter)
        std::abort();
}
