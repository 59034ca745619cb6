// Zip packages extracted into a scratch folder, which is emptied after
// each input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "viewer/converters/conversion_folder.h"
#include "viewer/converters/memory_file.h"
#include "fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string root = MakeFuzzScratch("zip_extract_fuzz_");
    const std::string folder = root + "/out";
    EmptyFuzzFolder(folder);
    CMemoryFile file(data, size);
    ExtractPackage(folder, &file);
    return 0;
}
