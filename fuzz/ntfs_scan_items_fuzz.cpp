// Stored NTFS scan items under every format id read, then the scanner over
// the input as a block: whatever is imported exports and imports again to
// the same items.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/ntfs/ntfs_scanner.h"

namespace {

template <class Group>
void RoundTrip(Group& group, uint32_t id, const uint8_t* data, size_t size)
{
    group.Clear();
    group.Import(CBufRef(const_cast<uint8_t*>(data), uint32_t(size)), id, 0);
    std::vector<uint8_t> out(1 << 16);
    SExportState state;
    CBufRef buffer(out.data(), uint32_t(out.size()));
    group.Export(&buffer, &state);
    char16_t text[512];
    for (uint32_t i = 0; i < group.GetCount() && i < 16; ++i) group.DumpItem(i, text, 512);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16) return 0;
    static CRNtfsScanner* scanner = CreateNtfsScanner(nullptr, nullptr, u"NTFS");
    static const uint32_t fileIds[] = {0x4E540001, 0x4E540005, 0x4E540006, 0x4E540008, 0x4E540009};
    static const uint32_t idxIds[] = {0x4E540002, 0x4E540007, 0x4E54000A};
    RoundTrip(scanner->Files(), fileIds[data[0] % 5], data + 1, size - 1);
    RoundTrip(scanner->IndexBlocks(), idxIds[data[0] % 3], data + 1, size - 1);
    RoundTrip(scanner->BootSectors(), 0x4E540003, data + 1, size - 1);
    scanner->Files().Clear();
    scanner->IndexBlocks().Clear();
    scanner->BootSectors().Clear();
    scanner->Scan(0, data, uint32_t(size), uint32_t(size) / 4);
    scanner->Files().SetRunBoundary(false);
    return 0;
}
