// A whole file in one read. Every test binary includes this header by its
// path from the project root; it needs nothing but the C++ library.
//
// Tests read their fixtures (disk images of tens of MiB, hundreds of
// recovered files) into memory; the usual istreambuf_iterator idiom moves
// them a character at a time, which under the sanitizers costs seconds.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// The file's bytes in a vector (or a string, or any container of bytes with
// resize and data); empty when the file cannot be read. Read in large
// pieces to its end, so that files whose size the system does not know in
// advance (/proc, pipes) come whole too.
template <class Bytes = std::vector<uint8_t>>
inline Bytes ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    Bytes bytes;
    if (!in) return bytes;
    // The size when the file has one to seek to (a /proc file has none).
    in.seekg(0, std::ios::end);
    const std::streamoff known = in.tellg();
    in.clear();
    in.seekg(0);
    size_t filled = 0;
    size_t want = known > 0 ? size_t(known) + 1 : size_t(1) << 16;
    for (;;) {
        bytes.resize(filled + want);
        in.read(reinterpret_cast<char*>(bytes.data()) + filled, std::streamsize(want));
        filled += size_t(in.gcount());
        if (!in) break;
        want = size_t(1) << 20;
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace testsupport
