// The preview protocol: what the viewer asks over the channel and how the
// main program answers. Little-endian packed records:
//   PreviewReadRequest  {int32 command = 1, uint64 offset, uint32 length}   16 bytes
//   PreviewReadReply    {int32 1, int64 offset or -1, uint32 count} + data  16 + count
//   PreviewInfoReply    {int32 0, uint64 size, uint32 n} + n UTF-16 units   16 + 2n
// A Read outside the file (a negative offset included) is answered with
// offset -1, count 0 and no data; the file's missing bytes in a short piece
// are sent as zeros.
#pragma once

#include <cstdint>
#include <string>

#include "preview/duplex_channel.h"

class IRIO;

enum PreviewCommand : int32_t {
    kPreviewFinished = 0,
    kPreviewRead = 1,
    kPreviewInfo = 2,
    kPreviewAbort = 3,
};

constexpr uint32_t kPreviewHeaderSize = 16;
constexpr uint32_t kPreviewPieceSize = 10240;

struct PreviewReplyHeader {
    int32_t command = 0;
    int64_t offset = 0;
    uint32_t count = 0;
};

void EncodePreviewRecord(uint8_t (&out)[kPreviewHeaderSize], int32_t command, int64_t value, uint32_t count) noexcept;
PreviewReplyHeader DecodePreviewRecord(const uint8_t* bytes) noexcept;

// Where the serving code reads commands and writes replies: the channel,
// or a test's memory.
class PreviewTransport {
public:
    virtual ChannelResult read(void* buffer, uint32_t length) noexcept = 0;
    virtual ChannelResult write(const void* data, uint32_t length) noexcept = 0;

protected:
    ~PreviewTransport() = default;
};

// A transport over a channel, every transfer without time limit.
class ChannelTransport final : public PreviewTransport {
public:
    explicit ChannelTransport(CADuplexChannel& channel) noexcept : m_channel(channel) {}
    ChannelResult read(void* buffer, uint32_t length) noexcept override;
    ChannelResult write(const void* data, uint32_t length) noexcept override;

private:
    CADuplexChannel& m_channel;
};

// Answers one Read whose command word has been read. `buffer` holds
// kPreviewPieceSize bytes.
ChannelResult ServePreviewRead(PreviewTransport& transport, IRIO* file, uint8_t* buffer) noexcept;
// Answers Info: the file's size and name.
ChannelResult ServePreviewInfo(PreviewTransport& transport, IRIO* file, const std::u16string& name) noexcept;

struct PreviewServeOutcome {
    bool finished = false;     // the viewer said Finished
    bool channelLost = false;  // a transfer ended Stopped or Broken
    int32_t lastCommand = -1;  // the command that ended the loop (-1: none read)
};

// Serves commands until Finished, another ending command, or a failed read
// of a command. onCommand (may be null) runs after every command read.
PreviewServeOutcome ServePreviewCommands(PreviewTransport& transport, IRIO* file, const std::u16string& name,
                                         uint8_t* buffer, void (*onCommand)(void*) = nullptr,
                                         void* context = nullptr) noexcept;
