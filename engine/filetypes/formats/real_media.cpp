#include "engine/filetypes/formats/real_media.h"

#include <cstring>

#include "engine/runtime/byte_order.h"

namespace rm {
constexpr uint32_t kChunkSize = 4, kObjectVersion = 8, kFileVersion = 10, kHeaders = 14;
constexpr uint32_t kFileHeader = 18;  // version 0's fields
constexpr uint32_t kMaxFileHeader = 64;
constexpr uint32_t kMaxHeaders = 1024;
constexpr uint32_t kLastVersion = 1;
constexpr const char* kChunks[] = {"PROP", "MDPR", "CONT", "DATA", "INDX", "RMMD", "RJMD"};
// RealAudio: ".ra" 0xFD, then a 16-bit version.
constexpr uint32_t kAudioVersion = 4;
constexpr uint32_t kFirstAudioVersion = 3, kLastAudioVersion = 5;
}  // namespace rm

bool CheckRealMedia(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace rm;
    const uint8_t* d = HeadCheckBytes(span, result, head, kFileHeader);
    if (d == nullptr) return false;
    if (std::memcmp(d, ".ra\xFD", 4) == 0) {
        const uint32_t version = Be16(d + kAudioVersion);
        return version >= kFirstAudioVersion && version <= kLastAudioVersion;
    }
    const uint32_t size = Be32(d + kChunkSize), headers = Be32(d + kHeaders);
    if (size < kFileHeader || size > kMaxFileHeader || Be16(d + kObjectVersion) > kLastVersion ||
        Be32(d + kFileVersion) > kLastVersion || headers == 0 || headers > kMaxHeaders)
        return false;
    if (uint64_t(size) + 4 > span.size) return true;
    bool known = false;
    for (const char* c : kChunks) known = known || std::memcmp(d + size, c, 4) == 0;
    return known;
}
