#include "engine/runtime/base64.h"

#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes the Base64 text of the bytes through `put(index, character)`.
template <class Put>
void EncodeInto(const unsigned char* bytes, uint32_t count, Put put) noexcept
{
    uint32_t o = 0;
    uint32_t i = 0;
    for (; count - i >= 3; i += 3) {
        const uint32_t group = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        put(o++, kAlphabet[group >> 18 & 0x3F]);
        put(o++, kAlphabet[group >> 12 & 0x3F]);
        put(o++, kAlphabet[group >> 6 & 0x3F]);
        put(o++, kAlphabet[group & 0x3F]);
    }
    const uint32_t rest = count - i;
    if (rest != 0) {
        uint32_t group = uint32_t(bytes[i]) << 16;
        if (rest == 2) group |= uint32_t(bytes[i + 1]) << 8;
        put(o++, kAlphabet[group >> 18 & 0x3F]);
        put(o++, kAlphabet[group >> 12 & 0x3F]);
        put(o++, rest == 2 ? kAlphabet[group >> 6 & 0x3F] : '=');
        put(o++, '=');
    }
}

// The 6-bit value of an alphabet character, -1 for any other byte.
int DecodeValue(unsigned char c) noexcept
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

bool Base64EncodeToText(const void* bytes, uint32_t count, CWideCharArray& text) noexcept
{
    if (bytes == nullptr) return false;
    const uint64_t length = Base64EncodedLength(count);
    if (length == 0) return true;
    if (length > UINT32_MAX) return false;
    const uint32_t start = text.GetCount();
    if (!text.InsertGap(start, uint32_t(length))) return false;
    char16_t* target = text.ItemAt(start);
    EncodeInto(static_cast<const unsigned char*>(bytes), count,
               [target](uint32_t index, char c) { target[index] = char16_t(c); });
    return true;
}

bool Base64EncodeToBytes(const void* bytes, uint32_t count, CTypedArray<>& out) noexcept
{
    if (bytes == nullptr) return false;
    const uint64_t length = Base64EncodedLength(count);
    if (length == 0) return true;
    if (length > UINT32_MAX) return false;
    const uint32_t start = out.Count();
    if (!out.InsertSpace(start, uint32_t(length))) return false;
    unsigned char* target = out.Data() + start;
    EncodeInto(static_cast<const unsigned char*>(bytes), count,
               [target](uint32_t index, char c) { target[index] = static_cast<unsigned char>(c); });
    return true;
}

bool Base64Decode(const char* text, int32_t length, CTypedArray<>& out) noexcept
{
    if (text == nullptr) return false;
    const size_t size = length < 0 ? std::strlen(text) : size_t(length);
    if (size == 0) return false;
    // Every 4 characters give at most 3 bytes; room for that is made first
    // and what was not used is given back.
    const uint64_t most = uint64_t(size) / 4 * 3 + 3;
    if (most > UINT32_MAX) return false;
    const uint32_t start = out.Count();
    if (!out.InsertSpace(start, uint32_t(most))) return false;
    unsigned char* target = out.Data() + start;
    uint32_t produced = 0;
    uint32_t bits = 0;
    uint32_t collected = 0;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '=') break;
        const int value = DecodeValue(c);
        if (value < 0) continue;
        bits = (bits << 6 | uint32_t(value)) & 0xFFFFFF;
        collected += 6;
        if (collected >= 8) {
            collected -= 8;
            target[produced++] = static_cast<unsigned char>(bits >> collected);
        }
    }
    out.Remove(start + produced, uint32_t(most) - produced);
    return true;
}
