/*
 * Feeds the ANSI or the Unicode text parser, as the low bit of the first byte says, then runs the
 * text checks and feature counts over the whole input, first byte included. After that it walks
 * the input in steps of 512 bytes and traps where a quick routine and its plain counterpart
 * differ.
 */
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/filetypes/text_parsers.h"
#include "filetype_fuzz_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    std::unique_ptr<CRFTParser> parser(data[0] & 1 ? static_cast<CRFTParser*>(new CRFTParserUnicode())
                                                   : static_cast<CRFTParser*>(new CRFTParserText()));
    FeedInPieces(parser.get(), data + 1, size - 1);
    FileTypeMatch match;
    CheckAnsiText(CBufRef(static_cast<const void*>(data), uint32_t(size)), &match, true);
    CheckUnicodeText(CBufRef(static_cast<const void*>(data), uint32_t(size)), &match, true);
    uint32_t features[kTextFeatureCount];
    TextOdds odds;
    ComputeTextFeatures(data, uint32_t(size), &odds, features);
    ComputeUnicodeTextFeatures(data, uint32_t(size), &odds, features);
    // The vectorised walks answer as the plain ones do, chunk by chunk.
    for (uint32_t at = 0; at < size; at += 512) {
        // The last chunk may be short: 1300 bytes give chunks of 512, 512 and 276.
        const uint32_t chunk = size - at < 512 ? uint32_t(size - at) : 512;
        if (TextPartLength(data + at, chunk) != PlainTextPartLength(data + at, chunk)) __builtin_trap();
        if (UnicodeTextPartLength(data + at, chunk) != PlainUnicodeTextPartLength(data + at, chunk)) __builtin_trap();
        // The first look refuses only what the checks refuse.
        const uint32_t refused = QuickTextRefusals(data + at, uint32_t(size - at));
        // Unlike the walks above, this look gets everything from `at` to the end: 1300, 788, then
        // 276 bytes.
        if (refused != PlainQuickTextRefusals(data + at, uint32_t(size - at))) __builtin_trap();
        const CBufRef span(static_cast<const void*>(data + at), uint32_t(size - at));
        // The rule holds one way only: a refused span must fail its check, but a span not refused
        // may fail as well.
        if ((refused & kRefusesAnsiText) != 0 && CheckAnsiText(span, &match, true)) __builtin_trap();
        if ((refused & kRefusesUnicodeText) != 0 && CheckUnicodeText(span, &match, true)) __builtin_trap();
    }
    return 0;
}
