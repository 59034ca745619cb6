#include "platform/media/async_reader.h"

#include <algorithm>

CAsyncReader::CAsyncReader(std::unique_ptr<IAsyncStream> stream) : m_stream(std::move(stream))
{
    // Unbuffered: every read reaches the stream at the device position, so
    // the stream sees the player's own request sizes and positions.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

CAsyncReader::~CAsyncReader() { close(); }

qint64 CAsyncReader::size() const
{
    if (!m_stream) return 0;
    int64_t available = 0;
    return std::max<int64_t>(m_stream->Size(&available), 0);
}

qint64 CAsyncReader::readData(char* data, qint64 maxSize)
{
    if (!m_stream || maxSize < 0) return -1;
    if (maxSize == 0) return 0;
    // The stream takes counts up to the largest positive 32-bit value.
    const DWORD count = static_cast<DWORD>(std::min<qint64>(maxSize, 0x7FFFFFFF));
    m_stream->Lock();
    HRESULT result = m_stream->SetPointer(pos());
    DWORD read = 0;
    if (result == S_OK) result = m_stream->Read(reinterpret_cast<uint8_t*>(data), count, FALSE, &read);
    m_stream->Unlock();
    if (result != S_OK) return -1;
    return std::min<qint64>(read, count);
}
