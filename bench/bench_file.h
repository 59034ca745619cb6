// The input files of the benchmarks, made of 1 MiB blocks once and kept (a
// file of that size already there is used): the I/O benchmarks' file of
// pseudo-random bytes, and the blocks of other benchmarks' own mixes.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// Fills the block with pseudo-random bytes, going on from `seed`.
inline void FillRandom(std::vector<uint8_t>& block, uint64_t& seed)
{
    for (size_t i = 0; i < block.size(); i += 8) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        std::memcpy(&block[i], &seed, 8);
    }
}

// Makes the file of `size` bytes from 1 MiB blocks, block `n` as
// `fill(block, n)` leaves it, unless a file of that size is there already.
template <class Fill>
bool MakeFileOfBlocks(const std::string& path, uint64_t size, Fill fill)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && uint64_t(st.st_size) == size) return true;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    std::vector<uint8_t> block(1 << 20);
    for (uint64_t done = 0, n = 0; done < size; ++n) {
        fill(block, n);
        const size_t chunk = size - done < block.size() ? size_t(size - done) : block.size();
        if (write(fd, block.data(), chunk) != ssize_t(chunk)) {
            close(fd);
            return false;
        }
        done += chunk;
    }
    close(fd);
    return true;
}

inline bool MakeRandomFile(const std::string& path, uint64_t size)
{
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    return MakeFileOfBlocks(path, size, [&](std::vector<uint8_t>& block, uint64_t) { FillRandom(block, seed); });
}

}  // namespace bench
