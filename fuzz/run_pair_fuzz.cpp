// Mapping pairs: a whole run list decoded from arbitrary bytes; every pair
// that fits re-encodes to a pair that decodes to the same values.
#include <cstddef>
#include <cstdint>

#include "engine/ntfs/run_pair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint64_t at = 0;
    while (at < size) {
        SRunPair pair;
        const int8_t total = DecodeRunPair(SRunCursor{data + at, size - at}, &pair);
        if (total <= 0 || uint64_t(total) > size - at) break;
        if (!pair.overLong) {
            uint8_t out[32];
            const uint32_t written =
                EncodeRunPair(SRunWriteCursor{out, sizeof out}, pair.delta, pair.length, pair.sparse);
            SRunPair again;
            if (DecodeRunPair(SRunCursor{out, written}, &again) != int8_t(written) || again.length != pair.length ||
                again.delta != (pair.sparse ? 0 : pair.delta))
                __builtin_trap();
        }
        at += uint64_t(total);
    }
    return 0;
}
