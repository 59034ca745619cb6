/*
 * Turns file operations into request and reply packets over a socket. Read, Seek and Tell go
 * through Exchange, which sends one request, takes one reply and sets m_broken on failure; after
 * that IsOpen is false and Exchange sends nothing more. The two Report methods send one message
 * and expect no reply.
 */
#include "viewer/converters/socket_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/ipc/packet_socket.h"
#include "viewer/converters/protocol/convert_protocol.h"

namespace cp = convert_protocol;

struct ReplyBuffer {
    cp::Message message;
};

bool CSocketFile::Exchange(const std::vector<unsigned char>& request, uint32_t replyType, ReplyBuffer& reply)
{
    if (!IsOpen() || !ipc::SendPacket(m_socket, request.data(), request.size())) {
        m_broken = true;
        return false;
    }
    std::vector<unsigned char> buffer(cp::kMaxMessageSize);
    const ssize_t n = ipc::ReceivePacket(m_socket, buffer.data(), buffer.size());
    // A reply of the wrong type ends the connection for good: with requests and replies out of
    // step, a later answer could be taken for the wrong question.
    if (n <= 0 || !cp::Decode(buffer.data(), static_cast<size_t>(n), reply.message) ||
        reply.message.type != replyType) {
        m_broken = true;
        return false;
    }
    return true;
}

uint32_t CSocketFile::Read(void* buffer, uint32_t itemSize, uint32_t itemCount)
{
    if (itemSize == 0 || !buffer) return 0;
    // Widened before multiplying: 0x10000 items of 0x10000 bytes would wrap to 0 in 32 bits.
    const uint64_t wanted = uint64_t{itemSize} * itemCount;
    uint64_t done = 0;
    m_error = 0;
    while (done < wanted) {
        cp::Message ask;
        ask.type = cp::kRead;
        ask.length = static_cast<uint32_t>(std::min<uint64_t>(wanted - done, cp::kMaxReadLength));
        ReplyBuffer reply;
        // A reply longer than asked would be copied past the end of the caller's buffer.
        if (!Exchange(cp::Encode(ask), cp::kReadReply, reply) || reply.message.bytes.size() > ask.length) {
            m_broken = true;
            m_error = EIO;
            break;
        }
        m_error = reply.message.error;
        std::memcpy(static_cast<unsigned char*>(buffer) + done, reply.message.bytes.data(), reply.message.bytes.size());
        done += reply.message.bytes.size();
        // Without this, an empty reply at the end of the file would be asked for again forever.
        if (reply.message.bytes.size() < ask.length) break;
    }
    // Whole items count: 10 bytes read as 4-byte items give 2.
    return static_cast<uint32_t>(done / itemSize);
}

int CSocketFile::Seek(int32_t offset, int origin)
{
    cp::Message ask;
    ask.type = cp::kSeek;
    ask.offset = offset;
    ask.origin = origin;
    // Refused before sending, so a bad origin leaves the connection usable.
    if (!IsFileSeekOrigin(origin)) {
        m_error = EINVAL;
        return -1;
    }
    ReplyBuffer reply;
    if (!Exchange(cp::Encode(ask), cp::kSeekReply, reply)) {
        m_error = EIO;
        return -1;
    }
    m_error = reply.message.error;
    return reply.message.result;
}

int32_t CSocketFile::Tell()
{
    cp::Message ask;
    ask.type = cp::kTell;
    ReplyBuffer reply;
    if (!Exchange(cp::Encode(ask), cp::kTellReply, reply)) {
        m_error = EIO;
        return -1;
    }
    m_error = reply.message.error;
    if (reply.message.offset < 0 || reply.message.offset > INT32_MAX) return -1;
    return static_cast<int32_t>(reply.message.offset);
}

bool CSocketFile::ReportFolder(const std::string& folder)
{
    cp::Message m;
    m.type = cp::kFolder;
    m.path = folder;
    const std::vector<unsigned char> bytes = cp::Encode(m);
    return m_socket >= 0 && ipc::SendPacket(m_socket, bytes.data(), bytes.size());
}

bool CSocketFile::ReportResult(int result, const std::string& path)
{
    cp::Message m;
    m.type = cp::kResult;
    m.result = result;
    // A path over the limit is sent as empty, so the result code still gets through.
    m.path = path.size() <= cp::kMaxPathLength ? path : std::string();
    const std::vector<unsigned char> bytes = cp::Encode(m);
    // Asks for a socket but not for m_broken, so a result can follow a failed read.
    return m_socket >= 0 && ipc::SendPacket(m_socket, bytes.data(), bytes.size());
}
