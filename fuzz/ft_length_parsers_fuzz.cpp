// The parsers of the formats that state or mark their length: the input's
// first byte chooses the parser, the rest is fed in pieces.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/filetypes/length_parsers.h"
#include "filetype_fuzz_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Creator = CRFTParser* (*)(const CRFileTypeDescriptor*, CBufRef, uint64_t);
    static const Creator kCreators[] = {&CreateParserRiff, &CreateParserIff,  &CreateParserBmp, &CreateParserPng,
                                        &CreateParserGif,  &CreateParserGzip, &CreateParserPdf, &CreateParserCab,
                                        &CreateParser7z,   &CreateParserSwf};
    if (size < 1) return 0;
    const Creator create = kCreators[data[0] % (sizeof kCreators / sizeof kCreators[0])];
    std::unique_ptr<CRFTParser> parser(create(nullptr, CBufRef(), 0));
    if (parser == nullptr) return 0;
    FeedInPieces(parser.get(), data + 1, size - 1);
    // A parser that failed its structure gives no size.
    if (parser->endUnknown && parser->fileSize != 0) __builtin_trap();
    return 0;
}
