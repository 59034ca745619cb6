// libFuzzer target for the value texts of stored infos: the first two bytes
// pick an info id of the dictionary, the next four are descriptor flags and
// the rest is the value, as a saved scan or image would hand it over.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/objects/info_id_names.h"
#include "engine/objects/info_value_text.h"
#include "engine/runtime/wide_char_array.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6 || kInfoIdNameTableCount == 0) return 0;
    const uint32_t pick = (uint32_t(data[0]) | (uint32_t(data[1]) << 8)) % kInfoIdNameTableCount;
    uint32_t flags = 0;
    std::memcpy(&flags, data + 2, sizeof flags);
    CWideCharArray out(0);
    DumpInfoValue(kInfoIdNameTable[pick].id, flags, data + 6, static_cast<uint32_t>(size - 6), out);
    HexDumpLines(data, static_cast<uint32_t>(size), out);
    return 0;
}
