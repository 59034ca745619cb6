#include "engine/runtime/semaphore.h"

#include "platform/win32/handle.h"
#include "platform/win32/sync_api.h"

CASemaphore::~CASemaphore() { Close(); }

bool CASemaphore::Create(LONG initialCount) noexcept
{
    Close();
    m_handle = CreateSemaphoreW(nullptr, initialCount, kSemaphoreMaxCount, nullptr);
    return m_handle != nullptr;
}

void CASemaphore::Close() noexcept
{
    if (m_handle) {
        CloseHandle(m_handle);
        m_handle = nullptr;
    }
}

bool CASemaphore::Release(LONG count) noexcept { return m_handle && ReleaseSemaphore(m_handle, count, nullptr); }

int CASemaphore::Wait(DWORD milliseconds) const noexcept
{
    return WaitResultOf(WaitForSingleObject(m_handle, milliseconds));
}
