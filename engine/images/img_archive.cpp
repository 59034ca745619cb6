/*
 * Turns a failed status into the request shown to the user, deciding whether a retry is worth
 * offering, with a bounded text copy for its strings.
 */
#include "engine/images/img_archive.h"

#include "engine/runtime/status_codes.h"

void CopyImgText(char16_t* target, uint32_t capacity, const char16_t* source) noexcept
{
    if (capacity == 0) return;
    uint32_t i = 0;
    if (source != nullptr) {
        // Keeps one unit for the zero: capacity 4 cuts "abcdef" to "abc".
        for (; i + 1 < capacity && source[i] != 0; ++i) target[i] = source[i];
    }
    target[i] = 0;
}

void BuildVolumeRequest(VolumeRequest* out, const ImgStatus& status, CArcGetMakeFiles* provider, uint32_t volumeNumber,
                        const char16_t* name, uint32_t mode) noexcept
{
    out->statusCode = status.code;
    out->volumeNumber = volumeNumber;
    out->context = status.context;
    uint32_t flags = status.flags & 0x103;
    // Mode 0x420 gives 0x422 if the status has bit 0x2, else at least 0x421; mode 0 takes bits
    // 0x30 from the status instead.
    if (mode != 0)
        flags |= mode | ((status.flags & 0x2) ? 0x2 : 0x1);
    else
        flags |= status.flags & 0x30;
    switch (StatusClass(status.code)) {
    case kStatusFileNotFound:
        // Bit 0x10 marks writing: a missing file is hopeless then, while a full disk is hopeless
        // only without it.
        if (flags & 0x10) flags |= kVolumeRequestHopeless;
        break;
    case kStatusDiskFull:
    case kStatusFileTooBig:
        if (!(flags & 0x10)) flags |= kVolumeRequestHopeless;
        break;
    case kStatusFileExists:
    case kStatusCantCreate:
    case kStatusDiscNotWritable:
    case kStatusDiscNotBlank:
    case kStatusReadFailed:
    case kStatusWriteProtected:
    case kStatusMediaRemoved:
        break;
    default:
        flags |= kVolumeRequestHopeless;
        break;
    }
    out->systemError = status.systemError;
    CopyImgText(out->text, kImgStatusTextChars, status.text);
    CopyImgText(out->path, kImgStatusPathChars, name != nullptr ? name : status.path);
    out->provider = ArcProviderInfo{};
    if (provider != nullptr) {
        provider->GetVfs(&out->provider);
        if ((flags & 0x10) && out->provider.kind == 3) flags |= kVolumeRequestHopeless;
    }
    // Stored last, because the provider may still add the hopeless bit.
    out->flags = flags;
}
