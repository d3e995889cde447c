// Arbitrary bytes as an "MLSD" listing.
#include "ftp_listing_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    WalkListing(ListingFormat::Mlsd, data, size);
    return 0;
}
