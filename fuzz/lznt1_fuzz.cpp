// libFuzzer target for the LZNT1 expander of compressed units: arbitrary
// stored bytes into outputs of every unit length the first two bytes choose.
// The expander must stay inside its output, and the same input must always
// give the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/io/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1 << 18))
        return 0;
    const size_t capacity = (size_t(data[0]) | (size_t(data[1]) << 8)) + 1;
    std::vector<uint8_t> out(capacity);
    std::vector<uint8_t> again(capacity);
    const Lznt1Result first = Lznt1Decompress(data + 2, size - 2, out.data(), out.size());
    const Lznt1Result second = Lznt1Decompress(data + 2, size - 2, again.data(), again.size());
    if (first != second || out != again)
        std::abort();
    return 0;
}
