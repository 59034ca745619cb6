// Frames of an image file are outside data: any bytes must end in a status
// or in a payload, never in a crash or an unbounded allocation.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/images/gost.h"
#include "engine/images/img_frame.h"
#include "fuzz/fuzz_img_source.h"

using fuzz_img::FuzzSource;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) return 0;
    // The first 8 bytes choose the wanted range; the rest is the file.
    uint32_t wantOffset, wantLength;
    std::memcpy(&wantOffset, data, 4);
    std::memcpy(&wantLength, data + 4, 4);
    wantOffset %= 0x20000;
    if (wantLength & 1)
        wantLength = kFrameWholePayload;
    else
        wantLength %= 0x20000;
    FuzzSource source(data + 8, size - 8);
    CImgFrame frame;
    uint8_t material[40];
    DeriveFrameKey("fuzz", -1, material);
    std::memcpy(frame.settings.synchro, material, 8);
    std::memcpy(frame.settings.key, material + 8, 32);
    ImgStatus status;
    if (frame.ReadFrame(&source, 0, 0, &status, wantOffset, wantLength)) {
        volatile uint8_t sink = 0;
        for (uint32_t i = 0; i < frame.dataSize; ++i) sink = sink ^ frame.data[i];
        (void)sink;
    }
    // A frame written with the same key reads back equal.
    std::vector<uint8_t> payload(data + 8, data + size);
    struct Sink : FuzzSource {
        std::vector<uint8_t> bytes;
        Sink() : FuzzSource(nullptr, 0) {}
        uint64_t GetSize() noexcept override { return bytes.size(); }
        uint32_t Read(void* buffer, uint64_t offset, uint32_t n, ImgStatus* status) noexcept override
        {
            if (offset + n > bytes.size()) {
                status->Set(0x2B810000);
                return 0;
            }
            std::memcpy(buffer, bytes.data() + offset, n);
            status->Clear();
            return n;
        }
        uint32_t Append(const void* b, uint32_t n, ImgStatus* status) noexcept override
        {
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
            status->Clear();
            return n;
        }
    } sink;
    frame.settings.flags = uint8_t(data[0] & 7);
    frame.data = payload.data();
    frame.dataSize = uint32_t(payload.size());
    frame.extra = nullptr;
    frame.extraSize = 0;
    if (!frame.WriteFrame(&sink, &status)) __builtin_trap();
    if (!frame.ReadFrame(&sink, 0, 0, &status) || frame.dataSize != payload.size() ||
        (frame.dataSize != 0 && std::memcmp(frame.data, payload.data(), frame.dataSize) != 0))
        __builtin_trap();
    return 0;
}
