// Arbitrary bytes as a "LIST" listing (Unix and DOS layouts).
#include "ftp_listing_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    WalkListing(ListingFormat::List, data, size);
    return 0;
}
