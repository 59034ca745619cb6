// The viewer reading a converter child's messages: each input is a
// sequence of messages (16-bit length, then the message), handled in order
// against a small document.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/app/invoke_converter.h"
#include "viewer/converters/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMemoryFile document(std::vector<unsigned char>(1000, 0x5A));
    ConvertSession session("/tmp/quillview-fuzz", &document);
    std::vector<unsigned char> reply;
    size_t p = 0;
    while (size - p >= 2) {
        const size_t n = data[p] | (size_t{data[p + 1]} << 8);
        p += 2;
        if (n > size - p) break;
        if (!session.Handle(data + p, n, reply)) break;
        p += n;
    }
    return 0;
}
