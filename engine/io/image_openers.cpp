#include "engine/io/image_openers.h"

#include "engine/runtime/spin_lock.h"

namespace {

struct Registry {
    SpinLockWord lock{0};
    ImageOpeners openers{nullptr, nullptr, nullptr};
};

Registry& Openers() noexcept
{
    static Registry registry;
    return registry;
}

ImageOpeners Current() noexcept
{
    Registry& registry = Openers();
    ScopedSpinLock lock(&registry.lock);
    return registry.openers;
}

}  // namespace

void SetImageOpeners(const ImageOpeners* openers) noexcept
{
    Registry& registry = Openers();
    ScopedSpinLock lock(&registry.lock);
    registry.openers = openers != nullptr ? *openers : ImageOpeners{nullptr, nullptr, nullptr};
}

IRIO* OpenImageDriveFromInfos(IRInfos* infos, void* context) noexcept
{
    const ImageOpeners openers = Current();
    return openers.openImageDrive != nullptr ? openers.openImageDrive(infos, context) : nullptr;
}

uint32_t IsFramedImageHeader(const uint8_t* header) noexcept
{
    const ImageOpeners openers = Current();
    if (header == nullptr || openers.isFramedImageHeader == nullptr) return 0;
    return openers.isFramedImageHeader(header);
}

IRInfosRW* CreateImageComputerInfos(void* context, const char16_t* path, void* argument) noexcept
{
    const ImageOpeners openers = Current();
    return openers.createImageComputerInfos != nullptr ? openers.createImageComputerInfos(context, path, argument)
                                                       : nullptr;
}
