// libFuzzer target for the engine's UTF-8 coder: arbitrary bytes are decoded
// (plain, composing and decomposing), measured and converted into targets of
// every size up to the full one, and the decoded text is encoded and decoded
// again. Any disagreement aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/runtime/text_conversion.h"
#include "engine/runtime/utf8_coder.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

std::vector<char16_t> Decode(const char* bytes, int32_t length, uint32_t flags)
{
    const int32_t needed = Utf8ToWide(bytes, length, nullptr, 0, flags);
    Check(needed >= 0);
    std::vector<char16_t> units(static_cast<size_t>(needed) + 1, 0xFFFF);
    const int32_t written = Utf8ToWide(bytes, length, units.data(), needed, flags);
    Check(written == needed);
    Check(units[static_cast<size_t>(needed)] == 0xFFFF);  // nothing past the capacity
    units.resize(static_cast<size_t>(written));
    return units;
}

std::vector<char> Encode(const std::vector<char16_t>& units, uint32_t flags)
{
    const auto length = static_cast<int32_t>(units.size());
    const int32_t needed = WideToUtf8(units.data(), length, nullptr, 0, flags);
    Check(needed >= 0);
    std::vector<char> bytes(static_cast<size_t>(needed) + 1, '\x7F');
    const int32_t written = WideToUtf8(units.data(), length, bytes.data(), needed, flags);
    Check(written == needed);
    Check(bytes[static_cast<size_t>(needed)] == '\x7F');
    bytes.resize(static_cast<size_t>(written));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    const auto* bytes = reinterpret_cast<const char*>(data);
    const auto length = static_cast<int32_t>(size);

    for (uint32_t flags : {kCodePageUtf8, kCodePageUtf8 | kCodePageCompose, kCodePageUtf8 | kCodePageDecompose}) {
        const std::vector<char16_t> units = Decode(bytes, length, flags);

        // A smaller target gives a prefix of the full text that never ends
        // in half a surrogate pair.
        for (size_t capacity = 1; capacity < units.size() && capacity <= 64; ++capacity) {
            std::vector<char16_t> cut(capacity);
            const int32_t n = Utf8ToWide(bytes, length, cut.data(), static_cast<int32_t>(capacity), flags);
            Check(n >= 0 && static_cast<size_t>(n) <= capacity);
            for (int32_t i = 0; i < n; ++i) Check(cut[static_cast<size_t>(i)] == units[static_cast<size_t>(i)]);
            if (n > 0)
                Check(!IsHighSurrogate(cut[static_cast<size_t>(n - 1)]) || static_cast<size_t>(n) == units.size());
        }

        if (flags == kCodePageUtf8) {
            // Decoded text is well formed: encoding and decoding it again
            // gives the same units, up to an embedded terminator.
            std::vector<char16_t> text = units;
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] == 0) {
                    text.resize(i);
                    break;
                }
            }
            const std::vector<char> again = Encode(text, 0);
            const std::vector<char16_t> back = Decode(again.data(), static_cast<int32_t>(again.size()), 0);
            Check(back == text);
        }
    }
    return 0;
}
