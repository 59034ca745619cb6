/*
 * Feeds the RAR block parser, made by its creator function, the input in seeded pieces; under four
 * bytes nothing is fed.
 */
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/filetypes/block_parsers.h"
#include "filetype_fuzz_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<CRFTParser> parser(CreateBlockParserRar(nullptr, CBufRef(), 0));
    if (parser == nullptr) return 0;
    FeedInPieces(parser.get(), data, size);
    return 0;
}
