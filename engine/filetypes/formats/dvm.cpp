#include "engine/filetypes/formats/dvm.h"

#include "engine/runtime/byte_order.h"

namespace dvm {
constexpr uint32_t kKind = 3, kVersion = 4, kInfo = 5;
constexpr uint32_t kFirstHeader = 6, kHeader = 8;  // "DVMQ"/"DVMF" and wait; "DVMV", version, info and wait
constexpr uint8_t kCompressed = 0x40, kEnhanced = 0x20, kTrueColours = 0x10, kText = 0x08;
constexpr uint8_t kUnknownBits = 0x07;
// The first version's info, as its players take it: a quarter screen with
// the enhanced palette, or the full screen with it.
constexpr uint8_t kFirstInfo = kEnhanced;
constexpr uint32_t kPalette16 = 48;      // 16 colours of three 6-bit values
constexpr uint8_t kMaxColourValue = 63;  // a 6-bit colour value
constexpr uint8_t kColours16 = 16;
constexpr uint32_t kPixelsLooked = 64;  // the first pixels looked at
}  // namespace dvm

namespace {

// Whether `n` bytes are each at most `max`.
bool AllAtMost(const uint8_t* b, uint32_t n, uint8_t max) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        if (b[i] > max) return false;
    return true;
}

// Whether the bytes are characters of a text: no control bytes but line
// ends and tabs.
bool IsText(const uint8_t* b, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        if (b[i] < 0x20 && b[i] != '\r' && b[i] != '\n' && b[i] != '\t') return false;
    return true;
}

// The version ("V": the byte's nibbles, 0x20 and on) and the info bits that
// version knows.
bool VersionFits(uint8_t version, uint8_t info) noexcept
{
    using namespace dvm;
    const uint8_t major = version >> 4, minor = version & 0x0F;
    if (major < 2 || major > 4 || minor > 9 || (info & kUnknownBits) != 0) return false;
    if (version < 0x30 && (info & kTrueColours) != 0) return false;
    return version >= 0x31 || (info & kText) == 0;
}

}  // namespace

bool CheckDvmMovie(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace dvm;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr) return false;
    uint8_t info = kFirstInfo;
    uint64_t frame = kFirstHeader;
    if (d[kKind] == 'V') {
        info = d[kInfo];
        if (!VersionFits(d[kVersion], info)) return false;
        frame = kHeader;
        if ((info & kText) != 0) {
            if (span.size < kHeader + 2) return false;
            const uint32_t count = Le16(d + kHeader);
            const uint64_t given = span.size - kHeader - 2;
            if (!IsText(d + kHeader + 2, uint32_t(given < count ? given : count))) return false;
            frame += 2 + uint64_t(count);
        }
    }
    // A 16-colour frame: its palette's 6-bit values and, uncompressed, its
    // pixels' colour numbers. Other frames are any bytes.
    if ((info & kTrueColours) != 0) return true;
    const uint64_t palette = (info & kEnhanced) != 0 ? kPalette16 : 0;
    const uint64_t pixels = (info & kCompressed) != 0 ? 0 : kPixelsLooked;
    if (frame + palette + pixels > span.size) return true;  // the frame lies past what the check is given
    return AllAtMost(d + frame, uint32_t(palette), kMaxColourValue) &&
           AllAtMost(d + frame + palette, uint32_t(pixels), kColours16 - 1);
}
