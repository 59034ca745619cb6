// MD5 message digest (RFC 1321): the 16-byte digest the recoverer keeps for
// every recovered file, for the forensic log.
//
// A context digests bytes in any number of pieces; Final pads, writes the
// digest and leaves the context to be started again. A context belongs to
// one thread.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kMd5DigestSize = 16;

class Md5Context {
public:
    Md5Context() noexcept { Init(); }

    void Init() noexcept;
    void Update(const void* data, size_t length) noexcept;
    // Writes the digest of everything given since Init, then starts afresh.
    void Final(uint8_t digest[kMd5DigestSize]) noexcept;

private:
    void Transform(const uint8_t block[64]) noexcept;

    uint32_t m_state[4];
    uint64_t m_bitCount;
    uint8_t m_buffer[64];
};

// The digest of one block of bytes.
void Md5Digest(const void* data, size_t length, uint8_t digest[kMd5DigestSize]) noexcept;
