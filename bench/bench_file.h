// The input file of the I/O benchmarks: pseudo-random bytes of the given
// size, made once and kept (a file of that size already there is used).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

inline bool MakeRandomFile(const std::string& path, uint64_t size)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && uint64_t(st.st_size) == size) return true;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    std::vector<uint8_t> block(1 << 20);
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (uint64_t done = 0; done < size;) {
        for (size_t i = 0; i < block.size(); i += 8) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            std::memcpy(&block[i], &seed, 8);
        }
        const size_t n = size - done < block.size() ? size_t(size - done) : block.size();
        if (write(fd, block.data(), n) != ssize_t(n)) {
            close(fd);
            return false;
        }
        done += n;
    }
    close(fd);
    return true;
}

}  // namespace bench
