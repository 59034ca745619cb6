#include "engine/io/volume_lock_prompt.h"

int32_t ForwardVolumeLockPrompt(IRVolumeLock* volumeLock, void* userData) noexcept
{
    const auto* params = static_cast<const DriveOperationParams*>(userData);
    if (params == nullptr || params->queueControl == nullptr) return kVolumeLockGiveUp;
    return params->queueControl->Notify(volumeLock, params->statusInfos);
}
