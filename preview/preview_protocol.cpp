/*
 * Answers a viewer's requests for a file's bytes, size and name over a blocking transport. The
 * serving loop reads a four-byte command word, and the chosen handler takes the rest of that
 * request from the same stream before it replies. Requests and replies carry no resynchronising
 * mark, so each side must consume exactly the bytes the other sends.
 */
#include "preview/preview_protocol.h"

#include <cstring>
#include <vector>

#include "engine/io/irio.h"
#include "engine/runtime/byte_reader.h"

namespace {

void PutLittle(uint8_t* out, uint64_t value, int bytes) noexcept
{
    // Shifting puts the low byte first on a host of either byte order: 0x1234 in two bytes becomes
    // 34 12.
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

int64_t FileSize(IRIO* file) noexcept
{
    // A null file counts as empty, so every Read on it is refused before the file is used.
    const int64_t size = file != nullptr ? file->GetSize() : 0;
    return size > 0 ? size : 0;
}

// Other failures, such as a bad argument, do not count as a lost channel.
bool Lost(ChannelResult result) noexcept { return result == kChannelStopped || result == kChannelBroken; }

}  // namespace

void EncodePreviewRecord(uint8_t (&out)[kPreviewHeaderSize], int32_t command, int64_t value, uint32_t count) noexcept
{
    PutLittle(out, static_cast<uint32_t>(command), 4);
    PutLittle(out + 4, static_cast<uint64_t>(value), 8);
    PutLittle(out + 12, count, 4);
}

PreviewReplyHeader DecodePreviewRecord(const uint8_t* bytes) noexcept
{
    ByteReader reader(bytes, kPreviewHeaderSize);
    PreviewReplyHeader header;
    header.command = reader.ReadI32();
    header.offset = reader.ReadI64();
    header.count = reader.ReadU32();
    return header;
}

ChannelResult ChannelTransport::read(void* buffer, uint32_t length) noexcept
{
    return m_channel.read(buffer, length, kChannelInfinite);
}

ChannelResult ChannelTransport::write(const void* data, uint32_t length) noexcept
{
    return m_channel.write(data, length, kChannelInfinite);
}

ChannelResult ServePreviewRead(PreviewTransport& transport, IRIO* file, uint8_t* buffer) noexcept
{
    uint8_t rest[12];
    // Only 12 of the request's 16 bytes are left, since the serving loop has already taken the
    // command word.
    ChannelResult result = transport.read(rest, sizeof rest);
    if (result != kChannelOk) return result;
    ByteReader reader(rest, sizeof rest);
    const int64_t offset = reader.ReadI64();
    const uint32_t length = reader.ReadU32();
    // The size is asked again for every request.
    const int64_t size = FileSize(file);
    int64_t replyOffset = -1;
    uint32_t count = 0;
    // An offset equal to the size is outside too, so an empty file refuses every Read.
    if (offset >= 0 && offset < size) {
        const int64_t left = size - offset;
        // Compared in 64 bits, and narrowed only when smaller than length. With size 100, offset
        // 90 and length 50, count is 10.
        count = left < static_cast<int64_t>(length) ? static_cast<uint32_t>(left) : length;
        replyOffset = offset;
    }
    uint8_t header[kPreviewHeaderSize];
    EncodePreviewRecord(header, kPreviewRead, replyOffset, count);
    result = transport.write(header, sizeof header);
    if (result != kChannelOk) return result;
    int64_t position = offset;
    uint32_t left = count;
    while (left > 0) {
        // The buffer holds one piece, so a count of 25000 goes out as 10240, 10240 and 4520 bytes.
        const uint32_t piece = left < kPreviewPieceSize ? left : kPreviewPieceSize;
        const uint32_t got = file->Read(buffer, position, piece, nullptr);
        // A short read leaves zeros, never the bytes of the piece before.
        if (got < piece) std::memset(buffer + got, 0, piece - got);
        result = transport.write(buffer, piece);
        if (result != kChannelOk) return result;
        position += piece;
        left -= piece;
    }
    return kChannelOk;
}

ChannelResult ServePreviewInfo(PreviewTransport& transport, IRIO* file, const std::u16string& name) noexcept
{
    const size_t units = name.size() + 1;
    // Keeps the message's byte count, header included, below 2^31, so the 32-bit length passed to
    // write cannot wrap.
    if (units > 0x7FFFFFF0u / 2 - kPreviewHeaderSize) return kChannelBadArgument;
    std::vector<uint8_t> message;
    try {
        message.resize(kPreviewHeaderSize + 2 * units);
    } catch (...) {
        return kChannelBadArgument;
    }
    uint8_t header[kPreviewHeaderSize];
    EncodePreviewRecord(header, 0, FileSize(file), static_cast<uint32_t>(units));
    std::memcpy(message.data(), header, sizeof header);
    // The unit after the name stays zero from resize and is its counted terminator: "ab" gives 3
    // units and a 22-byte message.
    for (size_t i = 0; i < name.size(); ++i) PutLittle(&message[kPreviewHeaderSize + 2 * i], name[i], 2);
    return transport.write(message.data(), static_cast<uint32_t>(message.size()));
}

PreviewServeOutcome ServePreviewCommands(PreviewTransport& transport, IRIO* file, const std::u16string& name,
                                         uint8_t* buffer, void (*onCommand)(void*), void* context) noexcept
{
    PreviewServeOutcome outcome;
    for (;;) {
        uint8_t word[4];
        const ChannelResult got = transport.read(word, sizeof word);
        if (Lost(got)) outcome.channelLost = true;
        if (got != kChannelOk) return outcome;
        if (onCommand != nullptr) onCommand(context);
        ByteReader reader(word, sizeof word);
        const int32_t command = reader.ReadI32();
        ChannelResult served;
        if (command == kPreviewRead) {
            served = ServePreviewRead(transport, file, buffer);
        } else if (command == kPreviewInfo) {
            served = ServePreviewInfo(transport, file, name);
        } else {
            // Any other command ends the loop, but only Finished sets finished: Abort leaves it
            // false with lastCommand 3.
            outcome.finished = command == kPreviewFinished;
            outcome.lastCommand = command;
            return outcome;
        }
        // The next command read fails too and ends the loop.
        if (Lost(served)) outcome.channelLost = true;
    }
}
