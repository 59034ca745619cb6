/*
 * Produces the bytes of a wipe one buffer at a time from a WipeState the caller owns. After
 * initialisation the caller fills buffers until a pass is complete, then calls NextWipePass;
 * nothing here knows the size of the target or notices the end of a pass. Each fill looks up the
 * content of the current method and pass, then writes a constant, a repeated triple or generator
 * output.
 */
#include "engine/drives/wipe_patterns.h"

#include <cstring>

#include "engine/runtime/time_calendar.h"

namespace {

enum class PassKind { Byte, Random, Complement, Triple };

struct PassContent {
    PassKind kind;
    uint8_t bytes[3];
};

// Indexed by method. Its length also decides which methods are known, so a new entry needs its own
// case in ContentOf, whose default is the Gutmann schedule.
constexpr uint32_t kPassCounts[] = {1, 1, 3, 7, 7, 35};

constexpr uint8_t kMethod3Bytes[] = {0x35, 0xCA, 0x97, 0x68, 0xAC, 0x53};
constexpr uint8_t kGutmannTriples[3][3] = {{0x92, 0x49, 0x24}, {0x49, 0x24, 0x92}, {0x24, 0x92, 0x49}};
// Each row is the bitwise complement of the same row above: 0x92 becomes 0x6D.
constexpr uint8_t kGutmannLateTriples[3][3] = {{0x6D, 0xB6, 0xDB}, {0xB6, 0xDB, 0x6D}, {0xDB, 0x6D, 0xB6}};

PassContent Byte(uint8_t value) noexcept { return PassContent{PassKind::Byte, {value, value, value}}; }

PassContent Triple(const uint8_t (&bytes)[3]) noexcept
{
    PassContent content{PassKind::Triple, {}};
    std::memcpy(content.bytes, bytes, sizeof content.bytes);
    return content;
}

PassContent Random() noexcept { return PassContent{PassKind::Random, {0, 0, 0}}; }

PassContent GutmannPass(uint32_t pass) noexcept
{
    if (pass <= 3 || pass >= 31) return Random();
    if (pass == 4) return Byte(0x55);
    if (pass == 5) return Byte(0xAA);
    if (pass <= 8) return Triple(kGutmannTriples[pass - 6]);
    // Passes 9 to 24 step through the sixteen bytes with equal halves: pass 9 gives 0x00, pass 10
    // gives 0x11 and pass 24 gives 0xFF.
    if (pass <= 24) return Byte(uint8_t((pass - 9) * 0x11));
    if (pass <= 27) return Triple(kGutmannTriples[pass - 25]);
    return Triple(kGutmannLateTriples[pass - 28]);
}

// The content of a pass the method has (checked by the caller).
PassContent ContentOf(uint32_t method, uint32_t pass) noexcept
{
    switch (method) {
    case 0:
        return Byte(0);
    case 1:
        return Random();
    case 2:
        return pass == 1 ? PassContent{PassKind::Complement, {0, 0, 0}} : Random();
    case 3:
        return pass < 6 ? Byte(kMethod3Bytes[pass]) : Random();
    case 4:
        return pass == 0 ? Byte(0) : pass == 1 ? Byte(0xFF) : Random();
    default:
        return GutmannPass(pass);
    }
}

uint32_t NextSeed(uint32_t seed) noexcept { return seed * 1664525u + 1013904223u; }

// A tail shorter than 4 bytes still uses up a whole generator step: a length of 6 advances the
// seed twice. Two passes therefore follow the same stream only when their buffers are split alike,
// which the complement pass of method 2 relies on.
void FillRandom(uint8_t* out, uint32_t length, uint32_t* seed, bool complement) noexcept
{
    uint32_t s = *seed;
    uint32_t done = 0;
    while (done < length) {
        const uint32_t value = complement ? ~s : s;
        const uint32_t piece = length - done < 4 ? length - done : 4;
        for (uint32_t i = 0; i < piece; ++i) out[done + i] = uint8_t(value >> (8 * i));
        done += piece;
        s = NextSeed(s);
    }
    *seed = s;
}

void FillTriple(uint8_t* out, uint32_t length, const uint8_t (&bytes)[3], uint64_t position) noexcept
{
    const uint32_t phase = uint32_t(position & 0xFF) % 3;
    const uint32_t first = length < 3 ? length : 3;
    for (uint32_t i = 0; i < first; ++i) out[i] = bytes[(phase + i) % 3];
    // The filled prefix is a whole number of periods only at multiples of 3;
    // keep doubling a multiple of 3 so the copies stay in phase.
    uint32_t filled = first;
    while (filled < length) {
        // For length 10 the filled count goes 3, 6, 10, the last copy being 4 bytes. A length
        // under 3 never gets here, so the period is not 0, and a piece never exceeds what is
        // filled, so source and target do not overlap.
        const uint32_t period = filled - filled % 3;
        const uint32_t piece = length - filled < period ? length - filled : period;
        std::memcpy(out + filled, out, piece);
        filled += piece;
    }
}

}  // namespace

void InitWipe(WipeState* state, uint32_t method) noexcept
{
    InitWipeWithSeed(state, method, MakeUniqueSeed32(20080420));
}

void InitWipeWithSeed(WipeState* state, uint32_t method, uint32_t seed) noexcept
{
    if (state == nullptr) return;
    state->method = method;
    state->pass = 0;
    state->position = 0;
    state->startSeed = seed;
    state->seed = seed;
}

bool IsKnownWipeMethod(uint32_t method) noexcept { return method < sizeof kPassCounts / sizeof kPassCounts[0]; }

uint32_t WipePassCount(uint32_t method) noexcept { return IsKnownWipeMethod(method) ? kPassCounts[method] : 1; }

void NextWipePass(WipeState* state) noexcept
{
    if (state == nullptr) return;
    // Only this step rewinds the seed. Leaving pass 1 does not, so pass 2 continues from where the
    // complemented stream stopped.
    if (state->method == 2 && state->pass == 0) state->seed = state->startSeed;
    state->pass += 1;
    state->position = 0;
}

bool FillWipeBuffer(WipeState* state, void* buffer, uint32_t length) noexcept
{
    if (state == nullptr) return false;
    // Comes before the method and pass checks, so an empty request succeeds even for an unknown
    // method.
    if (length == 0) return true;
    // ContentOf and GutmannPass do no range checks of their own and depend on this one. A refused
    // call leaves the seed and position unchanged.
    if (!IsKnownWipeMethod(state->method) || state->pass >= kPassCounts[state->method] || buffer == nullptr)
        return false;
    auto* out = static_cast<uint8_t*>(buffer);
    const PassContent content = ContentOf(state->method, state->pass);
    switch (content.kind) {
    case PassKind::Byte:
        std::memset(out, content.bytes[0], length);
        break;
    case PassKind::Random:
    case PassKind::Complement:
        FillRandom(out, length, &state->seed, content.kind == PassKind::Complement);
        break;
    case PassKind::Triple:
        FillTriple(out, length, content.bytes, state->position);
        break;
    }
    state->position += length;
    return true;
}
