// The parsers of the formats that state or mark their length (the built-in
// parser list's entries from the headers of engine/filetypes/formats/): the input's first byte
// chooses the parser, the rest is fed in pieces.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/filetypes/builtin_file_types.h"
#include "filetype_fuzz_feed.h"

namespace {

constexpr char kFormats[] = "engine/filetypes/formats/";

struct Creators {
    FileTypeParserCreatorFn list[kBuiltinParserCount] = {};
    uint32_t count = 0;
    Creators() noexcept
    {
        for (const BuiltinParser& parser : kBuiltinParsers)
            if (std::strncmp(parser.header, kFormats, sizeof kFormats - 1) == 0) list[count++] = parser.create;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Creators kCreators;
    if (size < 1 || kCreators.count == 0) return 0;
    const FileTypeParserCreatorFn create = kCreators.list[data[0] % kCreators.count];
    std::unique_ptr<CRFTParser> parser(create(nullptr, CBufRef(), 0));
    if (parser == nullptr) return 0;
    FeedInPieces(parser.get(), data + 1, size - 1);
    // A parser that failed its structure gives no size.
    if (parser->endUnknown && parser->fileSize != 0) __builtin_trap();
    return 0;
}
