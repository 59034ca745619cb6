// A previewed file in memory for the media tests: its bytes, a size that
// may claim more than the bytes (reads past the bytes come back short), a
// switch that makes every read fail, a hold that makes reads wait until it
// is let go, and its reference count kept alive by the test's own
// reference.
#pragma once

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "viewer/app/client_file.h"

class MediaTestFile final : public CRClientFile {
public:
    explicit MediaTestFile(QByteArray bytes, int64_t claimedSize = -1, PreviewKind kind = static_cast<PreviewKind>(3))
        : m_bytes(std::move(bytes))
    {
        m_open = true;
        m_size = claimedSize >= 0 ? uint64_t(claimedSize) : uint64_t(m_bytes.size());
        m_kind = kind;
        m_name = u"media.bin";
    }
    static MediaTestFile* FromPath(const QString& path, PreviewKind kind = static_cast<PreviewKind>(3))
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        return new MediaTestFile(file.readAll(), -1, kind);
    }
    int64_t Read(void*, uint32_t) override { return -1; }
    int64_t ReadAt(void* buffer, int64_t offset, uint32_t length) override
    {
        ++reads;
        {
            std::unique_lock<std::mutex> lock(m_holdLock);
            m_letGo.wait(lock, [this] { return !m_held; });
        }
        if (failReads.load() || offset < 0) return -1;
        if (offset >= m_bytes.size()) return 0;
        const int64_t n = std::min<int64_t>(length, m_bytes.size() - offset);
        std::memcpy(buffer, m_bytes.constData() + offset, size_t(n));
        return n;
    }
    int64_t Seek(int64_t, int) override { return 0; }
    int64_t Tell() override { return 0; }
    void Finish(bool ok) override { finished = ok ? 1 : 0; }
    void NotifyStarted() override { started = true; }
    int32_t AddRef() noexcept override
    {
        ++references;
        return CRClientFile::AddRef();
    }
    int32_t Release() noexcept override
    {
        --references;
        return CRClientFile::Release();
    }

    void HoldReads()
    {
        std::lock_guard<std::mutex> lock(m_holdLock);
        m_held = true;
    }
    void LetReadsGo()
    {
        {
            std::lock_guard<std::mutex> lock(m_holdLock);
            m_held = false;
        }
        m_letGo.notify_all();
    }

    std::atomic<bool> failReads{false};
    std::atomic<int> reads{0};
    int references = 0;  // taken beyond the creator's
    int finished = -1;
    bool started = false;

private:
    ~MediaTestFile() override = default;
    QByteArray m_bytes;
    std::mutex m_holdLock;
    std::condition_variable m_letGo;
    bool m_held = false;
};
