// Scan-information records ('SH', 'FITY', 'INSE', 'INOT', 'RGOO') read by
// the importer into a fresh drive scanner. Half of the inputs are taken as
// they come; the other half damage a real saved stream (the blocks a scan
// of a small image with ZIP files wrote): the input's bytes are written
// over the saved ones at a position the input chooses, so the fuzzer starts
// from well-formed records.
//
// Inputs whose first byte has bit 1 set go on as quillrecover --load-scn
// goes: the records, behind a file header, are saved to a scratch file and
// loaded onto the image of that scan joined to a drive array; the analysis
// runs over what was loaded (the analyzers' candidates from loaded items),
// and every volume it yields is listed (the found files from loaded
// ranges). The seeds (fuzz/seeds/scn_import_fuzz, first byte 2 or 0, then
// the records) are the scans quillrecover --save-scn wrote of the image
// here and of the FAT16, exFAT and NTFS volumes of
// testdata/recover/make_neighbour_cases.sh, the smallest file of the
// scan-file tests (a range and a region), and the NTFS scan with one field
// patched the way the scan-file test of quillrecover patches it (a boot
// item at 2^63, a region and a found file past it, a range running
// backwards), and that scan with its first MFT run numbered 2^60 + 28,
// which the MFT rebuild multiplies by the record size
// (testdata/make_scn_fuzz_seeds.py).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/io/irio.h"
#include "engine/objects/robj.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_types_scanner.h"
#include "engine/scan/scan_info_file.h"
#include "engine/scan/subj_database.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/interface_ids.h"
#include "fuzz/fuzz_scratch.h"
#include "engine/scan/scan_interfaces.h"
#include "tools/recover/recovery_road.h"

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
        if (offset < 0 || uint64_t(offset) >= m_bytes.size()) return 0;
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

std::vector<uint8_t> SourceImage()
{
    std::vector<uint8_t> image(1 << 20);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(0x80 | (i * 37 % 101));
    const uint8_t zip[] = {0x50, 0x4B, 0x03, 0x04, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,
                           0,    0,    0,    0,    0,  0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x4B, 0x05, 0x06};
    for (size_t at = 16384; at + 512 < image.size(); at += 40960) {
        std::memset(&image[at - 8], 0, 8);
        std::memcpy(&image[at], zip, sizeof zip);
    }
    return image;
}

std::vector<uint8_t> SavedStream()
{
    IRIO* io = new CMemoryIo(SourceImage());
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

class CQuietListener final : public RoadListener {
public:
    void Listed(const RoadFile&) override {}
    void Recovered(const RoadFile&) override {}
    void Progress(const RoadVolume&, uint64_t, uint64_t, const RoadTotals&) override {}
};

// The scratch folder of this process, with the source image in it.
const std::string& Scratch()
{
    static const std::string dir = [] {
        StartRoadEngine();
        const std::string pattern = MakeFuzzScratch("scn-import-fuzz-");
        const std::vector<uint8_t> image = SourceImage();
        FILE* f = std::fopen((pattern + "/source.img").c_str(), "wb");
        if (f == nullptr || std::fwrite(image.data(), 1, image.size(), f) != image.size()) __builtin_trap();
        std::fclose(f);
        return pattern;
    }();
    return dir;
}

void LoadLikeTheCommandLine(const std::vector<uint8_t>& records)
{
    const std::string& dir = Scratch();
    const std::string scn = dir + "/input.scn";
    FILE* f = std::fopen(scn.c_str(), "wb");
    if (f == nullptr) __builtin_trap();
    uint8_t header[kScanFileHeaderSize] = {};
    std::memcpy(header, kScanFileSignature, kScanFileSignatureSize);
    header[kScanFileSignatureSize] = uint8_t(kScanFileVersion);
    std::fwrite(header, 1, sizeof header, f);
    std::fwrite(records.data(), 1, records.size(), f);
    std::fclose(f);
    if_ptr<IRDriveArray> array(CreateDriveArray());
    const int32_t drive = AddRoadSource(array.get(), dir + "/source.img");
    if (drive < 0) __builtin_trap();
    if_ptr<IRRecognize> recognize(static_cast<IRRecognize*>(array->GetObject(nullptr, drive, IID_IRRecognize)));
    if (!recognize) __builtin_trap();
    if_ptr<IRScanItemsImporterInt> importer(CreateScanItemsImporter(recognize.get()));
    const std::u16string path = RoadEnginePath(scn);
    if (importer->Load(nullptr, path.c_str()) != 0) return;
    recognize->Analyse(0);
    bool any = false;
    RoadOptions options;
    options.list = true;
    options.target = dir + "/target";
    if_ptr<IRVfs> vfs(CreateLocalVfs());
    CQuietListener listener;
    RoadTotals totals;
    for (const RoadVolume& v : ListRoadVolumes(array.get(), drive, "all", &any))
        RecoverRoadVolume(array.get(), v, options, vfs.get(), totals, listener);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 1 << 17) return 0;
    const std::vector<uint8_t>& seed = Seed();
    std::vector<uint8_t> records;
    if ((data[0] & 1) == 0 || seed.empty()) {
        records.assign(data + 1, data + size);
    } else {
        records = seed;
        const size_t at = (size_t(data[1]) << 8 | data[2]) * 7 % records.size();
        for (size_t i = 3; i < size; ++i) records[(at + i - 3) % records.size()] = data[i];
    }
    if ((data[0] & 2) != 0) {
        LoadLikeTheCommandLine(records);
        return 0;
    }
    IRInterface* scanner = CreateDriveRecognize(nullptr);
    IRScanItemsImporterInt* importer = CreateScanItemsImporterAt(scanner, int64_t(data[0] >> 1) << 30);
    importer->ImportRecords(CBufRef(records.data(), uint32_t(records.size())));
    int64_t from = 0, to = 0;
    importer->GetScannedRange(&from, &to);
    for (uint32_t i = 0; i < importer->GetImportedCount(); ++i)
        if (IRInfos* infos = importer->GetImportedInfos(i)) infos->Release();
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
