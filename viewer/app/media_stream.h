// CRStream: the previewed file as the media reader reads it, an IAsyncStream
// over a CRClientFile. It holds one reference to the file for its life.
//
// Positions run from 0 to the total length (the file's size when the
// stream was made), both included. A read is cut at the total length and
// may pretend a slow source: its last byte is due (position + count) / rate
// milliseconds after the stream was made, and the read waits until then;
// the player's rate 0xFFFFFFFF never waits. A read that the file fails
// reports the failure instead of the bytes, and a short one its count.
#pragma once

#include <cstdint>

#include "platform/media/async_stream.h"
#include "platform/win32/critical_section_api.h"

class CRClientFile;

class CRStream final : public IAsyncStream {
public:
    CRStream(CRClientFile* file, DWORD rate);
    ~CRStream() override;
    CRStream(const CRStream&) = delete;
    CRStream& operator=(const CRStream&) = delete;

    HRESULT SetPointer(int64_t position) noexcept override;
    HRESULT Read(uint8_t* buffer, DWORD count, BOOL align, DWORD* read) noexcept override;
    int64_t Size(int64_t* available) noexcept override;
    DWORD Alignment() noexcept override { return 1; }
    void Lock() noexcept override;
    void Unlock() noexcept override;

private:
    CRClientFile* m_file;
    int64_t m_length;
    DWORD m_rate;
    int64_t m_position = 0;
    CRITICAL_SECTION m_lock;
    DWORD m_start;
};
