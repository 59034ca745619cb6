/*
 * Runs the TIFF parser or one of two raw decoders over the input, with no check on their answers.
 * The parser gets seeded pieces, or the whole input in one Feed for an Exif block. A decoder is
 * set up from four bytes and called until it stops asking for more data or the input ends.
 */
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/filetypes/camera_raw.h"
#include "engine/filetypes/tiff_parser.h"
#include "filetype_fuzz_feed.h"

// The first byte picks the mode: plain TIFF, Exif block, Panasonic RW2, or
// the two raw-data validators alone with fuzzer-chosen dimensions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One byte for the mode and four for the dimensions; exactly 5 bytes leave a decoder nothing
    // to validate.
    if (size < 5) return 0;
    const uint8_t mode = data[0] % 5;
    data += 1;
    size -= 1;
    if (mode == 0 || mode == 2) {
        auto parser = std::make_unique<CRTiffParser>(false);
        parser->typeId = mode == 2 ? FileTypeId("_RW2") : FileTypeId("TIF");
        FeedInPieces(parser.get(), data, size);
    } else if (mode == 1) {
        auto parser = std::make_unique<CRTiffParser>(true);
        parser->Feed(0, CBufRef(static_cast<const void*>(data), uint32_t(size)));
    } else {
        // Width is 0 to 4999 and height 0 to 63: bytes 0x88 0x13 read as 5000 and give width 0.
        const uint16_t width = uint16_t((data[0] | data[1] << 8) % 5000),
                       height = uint16_t((data[2] | data[3] << 8) % 64);
        const bool a100 = (data[0] & 0x80) != 0;
        data += 4;
        size -= 4;
        if (mode == 3) {
            auto decoder = std::make_unique<PanasonicRawDecoder>();
            decoder->Init(width, height);
            uint32_t at = 0;
            for (RawResult r{kRawMoreData, 1}; r.status == kRawMoreData && at < size;) {
                const uint32_t piece = uint32_t(size - at < 0x5000 ? size - at : 0x5000);
                r = decoder->Validate(data + at, piece);
                // Unconsumed bytes are offered again in the next round. When nothing was consumed
                // the whole piece is skipped, or the loop would repeat it forever.
                at += r.consumed != 0 ? r.consumed : piece;
            }
        } else {
            auto decoder = std::make_unique<SonyRawDecoder>();
            decoder->Init(height, width % 300, a100);
            uint32_t at = 0;
            for (RawResult r{kRawMoreData, 1}; r.status == kRawMoreData && at < size;) {
                const uint32_t piece = uint32_t(size - at < 97 ? size - at : 97);
                r = decoder->Validate(data + at, piece);
                at += piece;
            }
        }
    }
    return 0;
}
