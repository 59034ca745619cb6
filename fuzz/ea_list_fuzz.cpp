// The extended-attribute list of a found file, cut after its last whole
// entry before it is written back: the answer never passes the data, and
// the entry it ends at lies within it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/io/recovered_file_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536) return 0;
    std::vector<uint8_t> copy(data, data + size);
    const uint32_t length = TerminateEaList(copy.data(), static_cast<uint32_t>(copy.size()));
    if (length > size || (length != 0 && length < 4)) abort();
    return 0;
}
