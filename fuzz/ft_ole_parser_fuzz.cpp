/*
 * Feeds the OLE parser pieces of the input, cut by its first four bytes; shorter inputs feed
 * nothing.
 */
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/filetypes/ole_parser.h"
#include "filetype_fuzz_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<CRFTParser> parser(new CRFTParserOLE());
    if (parser == nullptr) return 0;
    FeedInPieces(parser.get(), data, size);
    return 0;
}
