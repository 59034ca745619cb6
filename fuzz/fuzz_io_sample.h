// Helpers shared by the fuzz targets that read the I/O objects they rebuilt.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/io/irio.h"
#include "engine/runtime/io_status.h"

namespace fuzz_io {

// A broken promise of the code under test: the fuzzer reports the abort.
inline void Check(bool condition)
{
    if (!condition) std::abort();
}

// The start and a window at the end of an object that may be huge, each
// read of `limit` bytes; a read never answers more than it was asked.
// `hook`, when given, decides about unreadable pieces.
inline std::vector<uint8_t> Sample(IRIO* io, uint32_t limit, IoHookRoutine hook = nullptr)
{
    std::vector<uint8_t> bytes;
    const int64_t size = io->GetSize();
    const int64_t offsets[] = {0, size > limit ? size - limit : 0};
    for (int64_t offset : offsets) {
        std::vector<uint8_t> window(limit);
        CRIoStatus status;
        status.hook = hook;
        const uint32_t got = io->Read(window.data(), offset, limit, &status);
        Check(got <= limit);
        bytes.insert(bytes.end(), window.begin(), window.begin() + got);
    }
    return bytes;
}

}  // namespace fuzz_io
