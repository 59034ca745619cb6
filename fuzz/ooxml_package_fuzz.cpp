// A zip package converted as a workbook and as a presentation; the
// extraction folder is emptied after each input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "viewer/converters/memory_file.h"
#include "viewer/converters/pptx_converter.h"
#include "viewer/converters/xlsx_converter.h"
#include "fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string root = MakeFuzzScratch("ooxml_package_fuzz_");
    const std::string folder = root + "/out";
    for (int kind = 0; kind < 2; ++kind) {
        EmptyFuzzFolder(folder);
        CMemoryFile file(data, size);
        std::string page;
        if (kind == 0)
            RunXlsxConverter(&file, "test.html", folder.c_str(), page);
        else
            RunPptxConverter(&file, "test.html", folder.c_str(), page);
    }
    return 0;
}
