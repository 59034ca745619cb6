/*
 * Serves a file's bytes to a media reader at the pace of a pretended, slower source. SetPointer
 * places the position, Read fetches from there and moves it on by the bytes obtained, and Size
 * reports how much would have arrived by now. Read keeps the critical section during its wait as
 * well as the file access, and Lock and Unlock enter and leave that same section.
 */
#include "viewer/app/media_stream.h"

#include "platform/win32/thread_api.h"
#include "viewer/app/client_file.h"

CRStream::CRStream(CRClientFile* file, DWORD rate)
    : m_file(file),
      m_length(file != nullptr ? static_cast<int64_t>(file->Size()) : 0),
      // A rate of 0 would divide by zero; it is taken as the slowest one.
      m_rate(rate != 0 ? rate : 1),
      m_start(timeGetTime())
{
    InitializeCriticalSection(&m_lock);
    if (m_file != nullptr) m_file->AddRef();
}

CRStream::~CRStream()
{
    if (m_file != nullptr) m_file->Release();
    DeleteCriticalSection(&m_lock);
}

HRESULT CRStream::SetPointer(int64_t position) noexcept
{
    // The end itself is a valid position: a read there is cut to 0 bytes and still returns S_OK.
    if (position < 0 || position > m_length) return S_FALSE;
    m_position = position;
    return S_OK;
}

HRESULT CRStream::Read(uint8_t* buffer, DWORD count, BOOL, DWORD* read) noexcept
{
    if (static_cast<int32_t>(count) < 0) return S_FALSE;
    if (read == nullptr || (buffer == nullptr && count != 0)) return E_POINTER;
    EnterCriticalSection(&m_lock);
    const DWORD now = timeGetTime();
    if (m_position + static_cast<int64_t>(count) > m_length) count = static_cast<DWORD>(m_length - m_position);
    const DWORD due = static_cast<DWORD>(static_cast<uint64_t>(m_position) + count) / m_rate;
    // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFFB to 5 it
    // gives 10.
    const DWORD elapsed = now - m_start;
    if (elapsed < due) Sleep(due - elapsed);
    int64_t got = 0;
    if (count != 0) got = m_file != nullptr ? m_file->ReadAt(buffer, m_position, count) : -1;
    if (got < 0) {
        // The file could not give the bytes: the caller learns it, instead
        // of decoding whatever the buffer held.
        *read = 0;
        LeaveCriticalSection(&m_lock);
        return E_FAIL;
    }
    if (got > count) got = count;
    m_position += got;
    *read = static_cast<DWORD>(got);
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

int64_t CRStream::Size(int64_t* available) noexcept
{
    if (available != nullptr) {
        // Widened before multiplying, since milliseconds times rate can exceed 32 bits.
        const uint64_t delivered = static_cast<uint64_t>(timeGetTime() - m_start) * m_rate;
        *available = static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(m_length), delivered));
    }
    return m_length;
}

void CRStream::Lock() noexcept { EnterCriticalSection(&m_lock); }
void CRStream::Unlock() noexcept { LeaveCriticalSection(&m_lock); }
