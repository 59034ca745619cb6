// libFuzzer target for the Base64 decoder: arbitrary text is decoded, and
// whatever decodes is encoded and decoded again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/base64.h"
#include "engine/runtime/typed_array.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    CTypedArray<> decoded;
    if (!Base64Decode(reinterpret_cast<const char*>(data), static_cast<int32_t>(size), decoded)) {
        return 0;
    }
    CTypedArray<> encoded;
    CTypedArray<> again;
    if (Base64EncodeToBytes(decoded.Data(), decoded.Count(), encoded) &&
        Base64Decode(reinterpret_cast<const char*>(encoded.Data()), static_cast<int32_t>(encoded.Count()), again)) {
        if (again.Count() != decoded.Count() ||
            (decoded.Count() != 0 && std::memcmp(again.Data(), decoded.Data(), decoded.Count()) != 0))
            std::abort();
    }
    return 0;
}
