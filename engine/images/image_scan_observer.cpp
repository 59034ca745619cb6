// Kept apart from the imaging code: the scan interfaces declare status
// names of their own.
#include "engine/images/image_object_copy.h"
#include "engine/scan/scan_interfaces.h"

void PushChunkToScan(void* scan, const void* buffer, int64_t position, uint32_t length) noexcept
{
    static_cast<IRScanPure*>(scan)->PushData(buffer, position, length);
}
