#include <cstddef>
#include <cstdint>

#include "engine/filetypes/file_type_registry.h"
#include "engine/filetypes/file_type_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImportFileTypeTable(data, uint32_t(size));
    // What was imported names itself without reading past its own data.
    uint64_t cursor = 0;
    char16_t name[600];
    for (uint32_t id = 0; NextFileType(&id, &cursor);) FindFileType(id)->GetName(name, 600);
    ResetFileTypeRegistryForTest();
    return 0;
}
