// Helpers of the framed-object tests: writing an object into a memory
// archive, listing the frames an archive holds, and reading objects back
// with their presence bits.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/images/framed_object_reader.h"
#include "engine/images/framed_object_writer.h"
#include "engine/images/tests/image_test_support.h"

namespace img_test {

// One frame as found by ListFrames: where its header starts, its whole length with the header
// included, and its type byte. blockOffset stays 0 for frames without a block descriptor.
struct FrameSeen {
    uint64_t offset;
    uint32_t length;
    uint8_t type;
    int64_t blockOffset;  // data frames: from the block descriptor
};

// Walks the frames of a buffer that holds nothing but frames.
inline std::vector<FrameSeen> ListFrames(const std::vector<uint8_t>& bytes, uint64_t from = 0)
{
    std::vector<FrameSeen> frames;
    uint64_t at = from;
    while (at + 12 <= bytes.size()) {
        uint32_t magic, length;
        std::memcpy(&magic, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        // Stops at the first thing that is not a whole frame. A length below 12 must end the walk
        // too, since a length of 0 would never advance it.
        if (magic != FRAME_MAGIC || length < 12 || at + length > bytes.size()) break;
        FrameSeen seen{at, length, bytes[at + 8], 0};
        const uint32_t params = bytes[at + 10];
        // The block descriptor lies behind the 12-byte header and the parameters, whose size is in
        // header byte 10. Its second 8 bytes are the block's offset in the object, which may be
        // negative.
        if (seen.type == OBJ_FRAME_DATA && bytes[at + 11] == kBlockDescriptorSize)
            std::memcpy(&seen.blockOffset, bytes.data() + at + 12 + params + 8, 8);
        frames.push_back(seen);
        at += length;
    }
    return frames;
}

// The data frames among the frames of a buffer.
inline size_t DataFrameCount(const std::vector<uint8_t>& bytes)
{
    size_t n = 0;
    for (const FrameSeen& f : ListFrames(bytes)) n += f.type == OBJ_FRAME_DATA;
    return n;
}

inline std::vector<FrameSeen> ListFramesAfter(const std::vector<uint8_t>& bytes, uint64_t from)
{
    return ListFrames(bytes, from);
}

// Derives 40 bytes from the password: the first 8 become the synchro value and the other 32 the
// key. OpenReader joins them again in that order, so both sides must keep the same split.
inline FrameCodingSettings Coding(uint8_t flags, const char* password = "secret")
{
    FrameCodingSettings coding{};
    uint8_t material[40];
    DeriveFrameKey(password, -1, material);
    std::memcpy(coding.synchro, material, 8);
    std::memcpy(coding.key, material + 8, 32);
    coding.flags = flags;
    coding.level = 1;
    return coding;
}

// Records the index frames a writer reports.
struct IndexRecorder : ObjectIndexListener {
    struct Added {
        uint32_t number;
        uint8_t kind;
        ImageFrameLocation location;
    };
    std::vector<Added> added;
    // Returns the position of the new record, as a real table would, so the writer sees the index
    // as accepted.
    uint32_t AddEntry(uint32_t objectNumber, uint8_t kind, const ImageFrameLocation& location) noexcept override
    {
        added.push_back({objectNumber, kind, location});
        return uint32_t(added.size() - 1);
    }
    const Added* Find(uint8_t kind) const
    {
        // Compares without the top bit, so a recorded kind 0x90 is found as 16. The first match
        // wins if a kind was recorded twice.
        for (const Added& a : added)
            if ((a.kind & 0x7F) == kind) return &a;
        return nullptr;
    }
};

inline FramedObjectLayout Layout(uint32_t block, uint32_t unit, int64_t start, uint64_t size)
{
    FramedObjectLayout layout;
    layout.sizes = FramedObjectLayout::Sizes(block, unit);
    layout.start = start;
    layout.objectSize = size;
    return layout;
}

// Opens the index of the given kind at the location the writer reported. Returns null with the
// status untouched when no such index was recorded; the caller deletes the reader, and the archive
// must outlive it.
inline CRFramedObjectReader* OpenReader(MemoryImgIO* archive, const IndexRecorder& recorder, uint8_t kind,
                                        const FrameCodingSettings& coding, ImgStatus* status,
                                        uint32_t limit = kReaderNoLimit, bool skipMacs = false)
{
    const IndexRecorder::Added* added = recorder.Find(kind);
    if (added == nullptr) return nullptr;
    uint8_t key[40];
    std::memcpy(key, coding.synchro, 8);
    std::memcpy(key + 8, coding.key, 32);
    return CreateFramedObjectReader(status, archive, kind, added->location, key, skipMacs, limit);
}

}  // namespace img_test
