// A volume file of an image archive is outside data: opening it and reading
// the archive must end in a status, never in a crash or an allocation the
// file does not justify.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/images/archive_reader.h"
#include "fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = MakeFuzzScratch("qm_archive_open_fuzz_") + "/volume.ksm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const std::u16string wide(path.begin(), path.end());
    ImgStatus status;
    CRArchiveReader* reader = CreateArchiveReader(&status, CreateImgFsGetFiles(nullptr, wide.c_str()), nullptr);
    if (reader != nullptr) {
        std::vector<uint8_t> buffer(4096);
        const uint64_t total = reader->GetSize();
        for (uint64_t at = 0; at < total && at < (1u << 20); at += buffer.size())
            reader->Read(buffer.data(), at, uint32_t(buffer.size()), &status);
        delete reader;
    }
    return 0;
}
