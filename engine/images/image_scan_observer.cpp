// Kept apart from the imaging code: the scan interfaces declare status
// names of their own.
#include "engine/images/image_object_copy.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/scan_interfaces.h"

// The pointer must have been an IRScanPure* when it became void*; the cast back adjusts nothing.
void PushChunkToScan(void* scan, const void* buffer, int64_t position, uint32_t length) noexcept
{
    static_cast<IRScanPure*>(scan)->PushData(buffer, position, length);
}

bool ImagingScan::Open(int64_t size, uint32_t options, IRVfs* fileSystem, const char16_t* path) noexcept
{
    // Opening again first drops the former scan; each failure below also ends with both members
    // null.
    Close();
    m_scanner = CreateDriveRecognize(nullptr);
    if (m_scanner == nullptr) return false;
    IRInterface* part = m_scanner->QueryInterface(IID_IRScanning);
    if (part == nullptr) {
        Close();
        return false;
    }
    m_push = static_cast<IRScanning*>(part)->CreatePushScanner(0, size, options, fileSystem, path);
    // Only the interface used to make the pushed scan is given back; the scanner itself stays held
    // until Close.
    part->Release();
    if (m_push == nullptr) {
        Close();
        return false;
    }
    return true;
}

void ImagingScan::Close() noexcept
{
    // The pushed scan goes before its scanner, and the nulls make a repeated Close harmless, as
    // when the destructor follows.
    if (m_push != nullptr) m_push->Release();
    m_push = nullptr;
    if (m_scanner != nullptr) m_scanner->Release();
    m_scanner = nullptr;
}
