#include "viewer/converters/protocol/convert_protocol.h"

#include <cstring>

#include "engine/runtime/byte_order.h"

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

// A message: its type (a 32-bit word), then its body, whose fields are
// little-endian words of 32 bits (lengths, codes, origins) or 64 bits
// (offsets), then a path or bytes to the end.
constexpr size_t kType = 0;
constexpr size_t kBody = 4;
// In the bodies: kRead's length; kSeek's and kTellReply's offset, then the
// origin or error; kResult's, kReadReply's and kSeekReply's code (result or
// error), then the path, the bytes or the error.
constexpr size_t kReadLength = 0;
constexpr size_t kReadSize = 4;
constexpr size_t kOffset = 0;
constexpr size_t kAfterOffset = 8;
constexpr size_t kOffsetMessageSize = 12;
constexpr size_t kCode = 0;
constexpr size_t kAfterCode = 4;
constexpr size_t kSeekReplySize = 8;

void Put32(std::vector<unsigned char>& out, uint32_t v)
{
    unsigned char b[4];
    PutLe32(b, v);
    PutBytes(out, b, sizeof b);
}

void Put64(std::vector<unsigned char>& out, uint64_t v)
{
    unsigned char b[8];
    PutLe64(b, v);
    PutBytes(out, b, sizeof b);
}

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
    if (!data || length < kBody || length > kMaxMessageSize) return false;
    out = Message{};
    const unsigned char* body = data + kBody;
    const size_t n = length - kBody;
    switch (Le32(data + kType)) {
    case kRead:
        if (n != kReadSize) return false;
        out.type = kRead;
        out.length = Le32(body + kReadLength);
        return out.length <= kMaxReadLength;
    case kSeek:
        if (n != kOffsetMessageSize) return false;
        out.type = kSeek;
        out.offset = static_cast<int64_t>(Le64(body + kOffset));
        out.origin = static_cast<int32_t>(Le32(body + kAfterOffset));
        return out.origin >= 0 && out.origin <= 2;  // start, current position, end
    case kTell:
        out.type = kTell;
        return n == 0;
    case kFolder:
        out.type = kFolder;
        if (!ValidPath(body, n)) return false;
        out.path.assign(reinterpret_cast<const char*>(body), n);
        return true;
    case kResult:
        if (n < kAfterCode) return false;
        out.type = kResult;
        out.result = static_cast<int32_t>(Le32(body + kCode));
        // A failed conversion may end before it had a page.
        if (n > kAfterCode && !ValidPath(body + kAfterCode, n - kAfterCode)) return false;
        out.path.assign(reinterpret_cast<const char*>(body + kAfterCode), n - kAfterCode);
        return true;
    case kReadReply:
        if (n < kAfterCode || n - kAfterCode > kMaxReadLength) return false;
        out.type = kReadReply;
        out.error = static_cast<int32_t>(Le32(body + kCode));
        out.bytes.assign(body + kAfterCode, body + n);
        return true;
    case kSeekReply:
        if (n != kSeekReplySize) return false;
        out.type = kSeekReply;
        out.result = static_cast<int32_t>(Le32(body + kCode));
        out.error = static_cast<int32_t>(Le32(body + kAfterCode));
        return true;
    case kTellReply:
        if (n != kOffsetMessageSize) return false;
        out.type = kTellReply;
        out.offset = static_cast<int64_t>(Le64(body + kOffset));
        out.error = static_cast<int32_t>(Le32(body + kAfterOffset));
        return true;
    default:
        return false;
    }
}

}  // namespace convert_protocol
