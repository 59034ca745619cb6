// Change-journal streams: every record the reader yields lies inside the
// stream and passes the record check.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/io/memory_io.h"
#include "engine/ntfs/ntfs_journal_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    IRIO* stream = CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false);
    if (stream == nullptr) return 0;
    CUsnRecordReader reader(stream);
    while (reader.Next()) {
        uint32_t length;
        std::memcpy(&length, reader.Current(), 4);
        if (length < kUsnMinRecord || length > kUsnMaxRecord || reader.CurrentPosition() < 0 ||
            uint64_t(reader.CurrentPosition()) + length > size)
            __builtin_trap();
    }
    stream->Release();
    return 0;
}
