#include "viewer/converters/protocol/convert_protocol.h"

#include <cstring>

namespace convert_protocol {

namespace {

// Appends by resizing and copying: GCC 12 misjudges the sizes of inserts
// after push_backs (a -Wstringop-overflow false alarm).
void PutBytes(std::vector<unsigned char>& out, const void* data, size_t n)
{
    if (n == 0) return;
    const size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, data, n);
}

void Put32(std::vector<unsigned char>& out, uint32_t v)
{
    unsigned char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    PutBytes(out, b, sizeof b);
}

void Put64(std::vector<unsigned char>& out, uint64_t v)
{
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}

uint32_t Get32(const unsigned char* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint64_t Get64(const unsigned char* p) { return Get32(p) | (uint64_t{Get32(p + 4)} << 32); }

bool ValidPath(const unsigned char* p, size_t n)
{
    return n > 0 && n <= kMaxPathLength && std::memchr(p, 0, n) == nullptr;
}

}  // namespace

std::vector<unsigned char> Encode(const Message& m)
{
    std::vector<unsigned char> out;
    Put32(out, m.type);
    switch (m.type) {
    case kRead:
        Put32(out, m.length);
        break;
    case kSeek:
        Put64(out, static_cast<uint64_t>(m.offset));
        Put32(out, static_cast<uint32_t>(m.origin));
        break;
    case kTell:
        break;
    case kFolder:
        PutBytes(out, m.path.data(), m.path.size());
        break;
    case kResult:
        Put32(out, static_cast<uint32_t>(m.result));
        PutBytes(out, m.path.data(), m.path.size());
        break;
    case kReadReply:
        Put32(out, static_cast<uint32_t>(m.error));
        PutBytes(out, m.bytes.data(), m.bytes.size());
        break;
    case kSeekReply:
        Put32(out, static_cast<uint32_t>(m.result));
        Put32(out, static_cast<uint32_t>(m.error));
        break;
    case kTellReply:
        Put64(out, static_cast<uint64_t>(m.offset));
        Put32(out, static_cast<uint32_t>(m.error));
        break;
    }
    return out;
}

bool Decode(const unsigned char* data, size_t length, Message& out)
{
    if (!data || length < 4 || length > kMaxMessageSize) return false;
    out = Message{};
    const unsigned char* body = data + 4;
    const size_t n = length - 4;
    switch (Get32(data)) {
    case kRead:
        if (n != 4) return false;
        out.type = kRead;
        out.length = Get32(body);
        return out.length <= kMaxReadLength;
    case kSeek:
        if (n != 12) return false;
        out.type = kSeek;
        out.offset = static_cast<int64_t>(Get64(body));
        out.origin = static_cast<int32_t>(Get32(body + 8));
        return out.origin >= 0 && out.origin <= 2;
    case kTell:
        out.type = kTell;
        return n == 0;
    case kFolder:
        out.type = kFolder;
        if (!ValidPath(body, n)) return false;
        out.path.assign(reinterpret_cast<const char*>(body), n);
        return true;
    case kResult:
        if (n < 4) return false;
        out.type = kResult;
        out.result = static_cast<int32_t>(Get32(body));
        // A failed conversion may end before it had a page.
        if (n > 4 && !ValidPath(body + 4, n - 4)) return false;
        out.path.assign(reinterpret_cast<const char*>(body + 4), n - 4);
        return true;
    case kReadReply:
        if (n < 4 || n - 4 > kMaxReadLength) return false;
        out.type = kReadReply;
        out.error = static_cast<int32_t>(Get32(body));
        out.bytes.assign(body + 4, body + n);
        return true;
    case kSeekReply:
        if (n != 8) return false;
        out.type = kSeekReply;
        out.result = static_cast<int32_t>(Get32(body));
        out.error = static_cast<int32_t>(Get32(body + 4));
        return true;
    case kTellReply:
        if (n != 12) return false;
        out.type = kTellReply;
        out.offset = static_cast<int64_t>(Get64(body));
        out.error = static_cast<int32_t>(Get32(body + 8));
        return true;
    default:
        return false;
    }
}

}  // namespace convert_protocol
