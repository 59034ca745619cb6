// libFuzzer target for the configuration file images: the same bytes are
// walked as a text image and as a binary image, as a damaged or foreign
// settings file beside the program would be.
#include <cstddef>
#include <cstdint>

#include "engine/objects/cfg_storage_files.h"

namespace {

bool Visit(void* context, const uint8_t* name, uint32_t nameLength, const uint8_t* value, uint32_t valueLength)
{
    // Touch every byte handed over so the sanitizer sees out-of-range views.
    uint32_t& sum = *static_cast<uint32_t*>(context);
    for (uint32_t i = 0; i < nameLength; ++i) sum += name[i];
    for (uint32_t i = 0; i < valueLength; ++i) sum += value[i];
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    uint32_t sum = 0;
    CfgParseTextImage(data, static_cast<uint32_t>(size), '=', '\n', '\r', Visit, &sum);
    CfgParseBinaryImage(data, static_cast<uint32_t>(size), Visit, &sum);
    return 0;
}
