// The two device interfaces a Windows 9x system offers to the drive
// classes of that system: the engine's own VxD ("qmd_hdio.vxd", driven with
// DeviceIoControl control codes) and the system's VWIN32 device (DOS
// services issued in a 28-byte register block).
//
// Neither exists on Linux. The transport installed by default reports both
// devices as not open: every VxD call fails with ERROR_INVALID_HANDLE and
// every VWIN32 call fails without an answer. Tests install a transport of
// their own (SetW9xTransport) to drive the encoders and drive classes.
//
// Memory that a register block or packet names by address is handed to
// the transport beside the encoded bytes (W9xMemoryRef), so a transport
// never has to follow an address field to find it.
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

// One piece of the caller's memory that a VWIN32 call refers to: `address`
// is the 32-bit value written into the register or packet field, `data`
// the memory itself (read, and written back for an output).
struct W9xMemoryRef {
    uint32_t address;
    void* data;
    uint32_t size;
};

class IW9xTransport {
public:
    virtual ~IW9xTransport() = default;

    // The VxD: opened on first use and never again after a failure.
    virtual bool IsHdioOpen() noexcept = 0;
    // DeviceIoControl on the VxD: the bytes returned (positive) on success;
    // 0 or less on failure, with the error left for GetLastError.
    virtual int32_t HdioControl(uint32_t code, const void* in, uint32_t inSize, void* out,
                                uint32_t outSize) noexcept = 0;

    // The VWIN32 device.
    virtual bool IsVwin32Open() noexcept = 0;
    // DeviceIoControl with the register block as input and output (28
    // bytes each); non-zero when the device answered.
    virtual BOOL Vwin32Control(uint32_t code, uint8_t registers[28], const W9xMemoryRef* memory,
                               uint32_t memoryCount) noexcept = 0;
};

// The transport in use (the built-in absent one unless a test installed
// its own). Null puts the built-in one back.
IW9xTransport* GetW9xTransport() noexcept;
void SetW9xTransport(IW9xTransport* transport) noexcept;
