// Scan-information records ('SH', 'FITY', 'INSE', 'INOT', 'RGOO') read by
// the importer into a fresh drive scanner. Half of the inputs are taken as
// they come; the other half damage a real saved stream (the blocks a scan
// of a small image with ZIP files wrote): the input's bytes are written
// over the saved ones at a position the input chooses, so the fuzzer starts
// from well-formed records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/io/irio.h"
#include "engine/objects/robj.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_types_scanner.h"
#include "engine/scan/scan_info_file.h"
#include "engine/scan/subj_database.h"

namespace {

class CMemoryIo final : public CTRObjWithIfs<IRIO> {
public:
    explicit CMemoryIo(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRIO ? PartOf<IRIO>() : CRObj::GetInterface(id);
    }
    uint32_t Read(void* buffer, int64_t offset, uint32_t length, CRIoStatus*) noexcept override
    {
        if (offset < 0 || uint64_t(offset) >= m_bytes.size())
            return 0;
        const uint64_t n = std::min<uint64_t>(length, m_bytes.size() - uint64_t(offset));
        std::memcpy(buffer, m_bytes.data() + offset, size_t(n));
        return uint32_t(n);
    }
    uint32_t Write(const void*, int64_t, uint32_t, CRIoStatus*) noexcept override { return 0; }
    uint32_t GetAccessMode() noexcept override { return 1; }
    int64_t GetSize() noexcept override { return int64_t(m_bytes.size()); }
    uint32_t GetUid() noexcept override { return 1; }
    IRIO* MapRegion(void*, int64_t, int64_t, IoRegionMapping*) noexcept override { return nullptr; }
    int64_t CollectRegions(uint32_t, int64_t, int64_t, CRIoStatus*) noexcept override { return 0; }

private:
    std::vector<uint8_t> m_bytes;
};

class CCapture final : public CTRObjWithIfs<IRScanInfoSaver> {
public:
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRScanInfoSaver ? PartOf<IRScanInfoSaver>() : CRObj::GetInterface(id);
    }
    bool Save(uint32_t step, CBufRef block) noexcept override
    {
        if (step == 1) {
            const auto* b = static_cast<const uint8_t*>(block.data);
            stream.insert(stream.end(), b, b + block.size);
        }
        return true;
    }
    std::vector<uint8_t> stream;
};

std::vector<uint8_t> SavedStream()
{
    std::vector<uint8_t> image(1 << 20);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(0x80 | (i * 37 % 101));
    const uint8_t zip[] = {0x50, 0x4B, 0x03, 0x04, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0x50, 0x4B, 0x05, 0x06};
    for (size_t at = 16384; at + 512 < image.size(); at += 40960) {
        std::memset(&image[at - 8], 0, 8);
        std::memcpy(&image[at], zip, sizeof zip);
    }
    IRIO* io = new CMemoryIo(std::move(image));
    IRInterface* scanner = CreateDriveRecognize(nullptr);
    auto* scan = static_cast<IRScanningInt*>(scanner->QueryInterface(IID_IRScanningInt));
    auto* capture = new CCapture;
    scan->Scan(io, 0, -1, 0xFFFFFFFF, capture);
    std::vector<uint8_t> stream = capture->stream;
    capture->Release();
    scan->Release();
    scanner->Release();
    io->Release();
    return stream;
}

const std::vector<uint8_t>& Seed()
{
    static const std::vector<uint8_t> seed = [] {
        RegisterFileTypeGroups();
        RegisterBuiltinFileTypes();
        RegisterFileTypesScanHandler();
        return SavedStream();
    }();
    return seed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 1 << 17)
        return 0;
    const std::vector<uint8_t>& seed = Seed();
    std::vector<uint8_t> records;
    if ((data[0] & 1) == 0 || seed.empty()) {
        records.assign(data + 1, data + size);
    } else {
        records = seed;
        const size_t at = (size_t(data[1]) << 8 | data[2]) * 7 % records.size();
        for (size_t i = 3; i < size; ++i) records[(at + i - 3) % records.size()] = data[i];
    }
    IRInterface* scanner = CreateDriveRecognize(nullptr);
    IRScanItemsImporterInt* importer = CreateScanItemsImporterAt(scanner, int64_t(data[0] >> 1) << 30);
    importer->ImportRecords(CBufRef(records.data(), uint32_t(records.size())));
    int64_t from = 0, to = 0;
    importer->GetScannedRange(&from, &to);
    for (uint32_t i = 0; i < importer->GetImportedCount(); ++i)
        if (IRInfos* infos = importer->GetImportedInfos(i))
            infos->Release();
    // The groups must still answer sane reads.
    if (auto* items = static_cast<IRScanItems*>(scanner->QueryInterface(IID_IRScanItems))) {
        for (uint32_t g = 0; g < items->GetGroupCount(); ++g) {
            CScanGroupInt* group = items->GetGroup(g);
            for (uint32_t i = 1; i < group->GetCount() && i < 64; ++i)
                if (group->GetId() != 0x46540002 && group->GetItemOffset(i - 1) > group->GetItemOffset(i))
                    __builtin_trap();
        }
        items->Release();
    }
    importer->Release();
    scanner->Release();
    return 0;
}
