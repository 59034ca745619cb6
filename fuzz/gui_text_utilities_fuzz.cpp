// Number texts and bounded buffer edits over any input: the first byte picks
// a capacity, the rest is the text (8-bit, and again as UTF-16 units). Every
// buffer is followed by guard bytes that must stay untouched.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gui/app/text_utilities.h"

namespace {

constexpr int kGuard = 16;

template <typename CharT>
struct Guarded {
    explicit Guarded(int capacity) : capacity(capacity), units(static_cast<size_t>(capacity) + kGuard, CharT(0x5A)) {}
    void check() const
    {
        for (size_t i = static_cast<size_t>(capacity); i < units.size(); ++i)
            if (units[i] != CharT(0x5A)) __builtin_trap();
    }
    int capacity;
    std::vector<CharT> units;
};

template <typename CharT>
void Exercise(const std::basic_string<CharT>& text, int capacity)
{
    double value = 0;
    if (common::parseDoubleText(text.c_str(), &value) && value != value) __builtin_trap();  // never NaN

    Guarded<CharT> keep(capacity);
    common::copyKeepingEnd(keep.units.data(), capacity, text.c_str(), -1);
    keep.check();

    // The text itself as the buffer to edit, with a needle and replacement
    // taken from its first characters.
    Guarded<CharT> edit(capacity);
    const size_t copied = std::min<size_t>(text.size(), static_cast<size_t>(capacity));
    std::memcpy(edit.units.data(), text.data(), copied * sizeof(CharT));
    if (copied < static_cast<size_t>(capacity)) edit.units[copied] = 0;
    const std::basic_string<CharT> needle = text.substr(0, text.size() % 3);
    const std::basic_string<CharT> replacement = text.substr(0, text.size() % 5);
    common::replaceAll(edit.units.data(), capacity, needle.c_str(), replacement.c_str());
    edit.check();
    common::appendBounded(edit.units.data(), capacity, text.c_str());
    edit.check();

    Guarded<CharT> number(capacity);
    const int64_t bits = static_cast<int64_t>(std::hash<std::basic_string<CharT>>{}(text));
    common::groupDigits(bits, number.units.data(), capacity, 2 + capacity % 35, CharT(','), capacity % 5);
    number.check();
    common::byteSizeText(bits, number.units.data(), capacity);
    number.check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int capacity = data[0] % 96;
    std::string narrow(reinterpret_cast<const char*>(data + 1), size - 1);
    narrow = narrow.substr(0, narrow.find('\0'));
    Exercise(narrow, capacity);
    std::u16string wide((size - 1) / 2, u'\0');
    std::memcpy(wide.data(), data + 1, wide.size() * 2);
    wide = wide.substr(0, wide.find(u'\0'));
    Exercise(wide, capacity);
    return 0;
}
