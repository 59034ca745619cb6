// The messages between quillview and a quillconvert child, one message per
// packet, little-endian, each starting with its 32-bit type.
//
// The child asks for reads, seeks and tells of the document (the viewer
// answers each) and reports each folder it makes and, at the end, the
// result and the page's path. Both sides check every message against
// these limits and take anything else as a broken child.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace convert_protocol {

enum MessageType : uint32_t {
    kRead = 1,          // u32 length
    kSeek = 2,          // i64 offset, i32 origin
    kTell = 3,          //
    kFolder = 4,        // path
    kResult = 5,        // i32 result, path
    kReadReply = 0x81,  // i32 error, bytes
    kSeekReply = 0x82,  // i32 result, i32 error
    kTellReply = 0x83,  // i64 position, i32 error
};

constexpr uint32_t kMaxReadLength = 65536;
constexpr uint32_t kMaxPathLength = 4096;
// Room for the largest message.
constexpr size_t kMaxMessageSize = 16 + kMaxReadLength;

struct Message {
    MessageType type = kRead;
    uint32_t length = 0;               // kRead
    int64_t offset = 0;                // kSeek; the position of kTellReply
    int32_t origin = 0;                // kSeek
    int32_t result = 0;                // kResult, kSeekReply
    int32_t error = 0;                 // replies
    std::string path;                  // kFolder, kResult
    std::vector<unsigned char> bytes;  // kReadReply
};

std::vector<unsigned char> Encode(const Message& message);
// False for anything that is not one well-formed message within the limits:
// an unknown type, a wrong size, a read longer than kMaxReadLength, an
// origin outside 0-2, a path that is empty, too long or holds a NUL.
bool Decode(const unsigned char* data, size_t length, Message& out);

}  // namespace convert_protocol
