// IAsyncStream: the byte source under the asynchronous reader, in the
// interface's operation order, and the results the media layer answers.
#pragma once

#include <cstdint>

#include "platform/win32/com_api.h"
#include "platform/win32/win_types.h"

inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);

class IAsyncStream {
public:
    virtual ~IAsyncStream() = default;
    virtual HRESULT SetPointer(int64_t position) noexcept = 0;
    virtual HRESULT Read(uint8_t* buffer, DWORD count, BOOL align, DWORD* read) noexcept = 0;
    // The total size; *available the part that can be read now.
    virtual int64_t Size(int64_t* available) noexcept = 0;
    virtual DWORD Alignment() noexcept = 0;
    virtual void Lock() noexcept = 0;
    virtual void Unlock() noexcept = 0;
};

// Milliseconds of a monotonic clock, wrapping at 2^32.
DWORD timeGetTime() noexcept;
