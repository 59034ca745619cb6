// The previewed file as every viewer of quillview reads it.
//
// CRNetClientFile reads the found file from the main program over the
// channel; CRLocalClientFile reads a local file (stand-alone mode). Reads
// answer the bytes read or -1. A source has no lock of its own: callers do
// not overlap reads on one source.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/win_types.h"
#include "preview/duplex_channel.h"
#include "preview/preview_kind.h"
#include "viewer/app/ref_counter.h"

class CRClientFile : public CRefCounter {
public:
    virtual int64_t Read(void* buffer, uint32_t length) = 0;
    virtual int64_t ReadAt(void* buffer, int64_t offset, uint32_t length) = 0;
    virtual int64_t Seek(int64_t distance, int origin) = 0;
    virtual int64_t Tell() = 0;
    virtual void Finish(bool ok) = 0;
    virtual void NotifyStarted() {}
    virtual bool ChannelStopped() { return false; }

    bool IsOpen() const noexcept { return m_open; }
    const std::u16string& Name() const noexcept { return m_name; }
    uint64_t Size() const noexcept { return m_size; }
    PreviewKind Kind() const noexcept { return m_kind; }

protected:
    bool m_open = false;
    std::u16string m_name;
    uint64_t m_size = 0;
    PreviewKind m_kind = kPreviewUnknown;
};

// Names of 1 to 32768 UTF-16 units (terminator included) are taken from the
// main program; anything else leaves the source closed.
constexpr uint32_t kMaxPreviewNameUnits = 32768;

class CRNetClientFile final : public CRClientFile {
public:
    // Connects to the channel `channelName` (the calling thread holds its
    // guards for the source's life) and asks for the file's size and name.
    CRNetClientFile(const char* channelName, int viewerEvent, PreviewKind kind);

    int64_t Read(void* buffer, uint32_t length) override;
    // A reply whose count exceeds the length asked gives -1 and reads
    // nothing into the buffer; the exchange is then out of step, so the
    // source closes.
    int64_t ReadAt(void* buffer, int64_t offset, uint32_t length) override;
    int64_t Seek(int64_t distance, int origin) override;
    int64_t Tell() override { return m_position; }
    void Finish(bool ok) override;
    void NotifyStarted() override;
    bool ChannelStopped() override { return m_channel.stoppedBothWays(); }

    CADuplexChannel& Channel() noexcept { return m_channel; }

private:
    ~CRNetClientFile() override;
    void Connect(const char* channelName);
    void SendCommand(int32_t command);

    int m_viewerEvent;
    int64_t m_position = 0;
    CADuplexChannel m_channel;
};

class CRLocalClientFile final : public CRClientFile {
public:
    explicit CRLocalClientFile(const char16_t* path);

    int64_t Read(void* buffer, uint32_t length) override;
    int64_t ReadAt(void* buffer, int64_t offset, uint32_t length) override;
    // A negative distance is refused (0, nothing moves).
    int64_t Seek(int64_t distance, int origin) override;
    int64_t Tell() override;
    void Finish(bool ok) override;

private:
    ~CRLocalClientFile() override { Finish(false); }

    HANDLE m_file;
};

PreviewKind FileKindFromExtensionW(const char16_t* name);
