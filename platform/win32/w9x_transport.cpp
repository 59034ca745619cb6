#include "platform/win32/w9x_transport.h"

#include <atomic>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

// Linux has neither device: the open of both fails once and for all.
class AbsentW9xTransport final : public IW9xTransport {
public:
    bool IsHdioOpen() noexcept override { return false; }
    int32_t HdioControl(uint32_t, const void*, uint32_t, void*, uint32_t) noexcept override
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    bool IsVwin32Open() noexcept override { return false; }
    BOOL Vwin32Control(uint32_t, uint8_t*, const W9xMemoryRef*, uint32_t) noexcept override
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
};

AbsentW9xTransport& Absent() noexcept
{
    static AbsentW9xTransport transport;
    return transport;
}

std::atomic<IW9xTransport*> g_transport{nullptr};

}  // namespace

IW9xTransport* GetW9xTransport() noexcept
{
    IW9xTransport* transport = g_transport.load(std::memory_order_acquire);
    return transport != nullptr ? transport : &Absent();
}

void SetW9xTransport(IW9xTransport* transport) noexcept { g_transport.store(transport, std::memory_order_release); }
