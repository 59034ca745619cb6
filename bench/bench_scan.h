// Helpers of the scan benchmarks: wall-clock timing of our passes and of
// the outside carvers run beside them, and an image file opened as an IRIO
// through the engine's VFS.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench/bench_clock.h"
#include "engine/io/irio.h"
#include "engine/io/vfs.h"

namespace bench {

// Runs a shell command, answers its wall time (negative when it failed).
inline double TimeCommand(const std::string& command)
{
    const auto start = Clock::now();
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    const double seconds = Seconds(start);
    return rc == 0 ? seconds : -seconds;
}

// The file as a byte source with a reference, or null.
inline IRIO* OpenImage(IRVfs* vfs, const std::string& path)
{
    const std::u16string wide(path.begin(), path.end());
    uint32_t error = 0;
    IRIOSequential* file = vfs->OpenFile(nullptr, wide.c_str(), kVfsOpenRead, &error);
    if (file == nullptr) return nullptr;
    auto* io = static_cast<IRIO*>(file->QueryInterface(IID_IRIO));
    file->Release();
    return io;
}

}  // namespace bench
