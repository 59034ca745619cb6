// A media test's stream over a file's bytes, read whole when it is made.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/media/async_stream.h"

namespace media_fixtures {

// A stream over a file's bytes.
class FileStream final : public IAsyncStream {
public:
    explicit FileStream(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened leaves the stream empty.
        if (file.open(QIODevice::ReadOnly)) m_bytes = file.readAll();
    }
    HRESULT SetPointer(int64_t position) noexcept override
    {
        // The end itself is a valid position: of 1000 bytes, 1000 is taken and 1001 refused, which
        // keeps the old position.
        if (position < 0 || position > m_bytes.size()) return S_FALSE;
        m_position = position;
        return S_OK;
    }
    HRESULT Read(uint8_t* buffer, DWORD count, BOOL, DWORD* read) noexcept override
    {
        // SetPointer keeps the position within the bytes, so the remainder is not negative: at 990
        // of 1000, a request for 100 copies 10; at the end it copies none, still with S_OK.
        const DWORD n = static_cast<DWORD>(std::min<int64_t>(count, m_bytes.size() - m_position));
        std::memcpy(buffer, m_bytes.constData() + m_position, n);
        m_position += n;
        *read = n;
        return S_OK;
    }
    int64_t Size(int64_t* available) noexcept override { return *available = m_bytes.size(); }
    DWORD Alignment() noexcept override { return 1; }
    void Lock() noexcept override {}
    void Unlock() noexcept override {}

private:
    QByteArray m_bytes;
    int64_t m_position = 0;
};

}  // namespace media_fixtures
