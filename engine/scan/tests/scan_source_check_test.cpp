// Whether a loaded scan information file belongs to a source: size, sector
// size and identity must agree where both sides record them; what one side
// does not record decides nothing.
#include "engine/scan/scan_source_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/drives/drive_identity.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_id.h"
#include "engine/scan/scan_info_file.h"

namespace {

// What one side records about a drive. A negative size, a sector size of 0 or less and a null
// model each mean "not recorded". Where a model is given, serial must be set too, since it is
// formatted as a string.
struct Facts {
    int64_t size = -1;
    int32_t sector = -1;
    const char* model = nullptr;
    const char* serial = nullptr;
};

// Sets only the infos that the facts record, so that an absent value is really missing and not
// stored as zero. A size of 0 would still be stored. The callers put the result into an if_ptr,
// which releases it.
IRInfosRW* MakeInfos(const Facts& f)
{
    IRInfosRW* infos = CreateObjInfos(16, 0, u"disk");
    if (f.size >= 0) {
        uint64_t size = uint64_t(f.size);
        infos->SetInfo(DI_SIZE, CBufRef(&size, 8), 0, 0);
    }
    if (f.sector > 0) {
        uint32_t sector = uint32_t(f.sector);
        infos->SetInfo(DI_SECSIZE, CBufRef(&sector, 4), 0, 0);
    }
    if (f.model != nullptr) {
        DriveIdentity identity{};
        std::snprintf(identity.product, sizeof identity.product, "%s", f.model);
        std::snprintf(identity.serial, sizeof identity.serial, "%s", f.serial);
        infos->SetInfo(DI_IDENTIFY, CBufRef(&identity, sizeof identity), 0, 0);
    }
    return infos;
}

// An importer that has "loaded" one recorded set, as selected object 0.
class LoadedImporter final : public IRScanItemsImporterInt {
public:
    // Keeps a plain pointer without a reference of its own, so the recorded set must outlive the
    // importer. The importer lives on the test's stack, which is why its reference calls count
    // nothing.
    explicit LoadedImporter(IRInfos* recorded) : m_recorded(recorded) {}
    IRInterface* QueryInterface(InterfaceId) noexcept override { return nullptr; }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override { return part; }
    void Release() noexcept override {}
    uint32_t Load(IRVfs*, const char16_t*) noexcept override { return 0; }
    uint32_t GetImportedCount() noexcept override { return 1; }
    IRInfos* GetImportedInfos(uint32_t index) noexcept override
    {
        // Hands out a reference of its own with each call, so a caller that releases the set does
        // not take away the one the test holds.
        return index == 0 && m_recorded != nullptr ? static_cast<IRInfos*>(m_recorded->AddRefInterface(m_recorded))
                                                   : nullptr;
    }
    // With no recorded set nothing is selected, which stands for a file that names no drive.
    int32_t GetSelectedIndex() noexcept override { return m_recorded != nullptr ? 0 : -1; }
    bool BuildVirtualComputer() noexcept override { return false; }
    void LogImported(uint32_t) noexcept override {}
    bool ImportRecords(CBufRef) noexcept override { return false; }
    void GetScannedRange(int64_t*, int64_t*) noexcept override {}

private:
    IRInfos* m_recorded;
};

TEST(ScanSourceCheck, SizeSectorSizeAndIdentityMustAgreeWhereBothRecordThem)
{
    struct Case {
        Facts file, source;
        bool matches;
        const char* described;  // of the file's side
    };
    // One differing fact is enough for a mismatch: the fourth case differs in the serial alone.
    // The description lists just the recorded facts, joined by commas, and reads "nothing
    // recorded" when there are none.
    const std::vector<Case> cases = {
        {{1 << 20, 512, "DISK A", "S1"},
         {1 << 20, 512, "DISK A", "S1"},
         true,
         "1048576 bytes, 512-byte sectors, DISK A S1"},
        {{1 << 20, 512}, {2 << 20, 512}, false, "1048576 bytes, 512-byte sectors"},
        {{1 << 20, 4096}, {1 << 20, 512}, false, "1048576 bytes, 4096-byte sectors"},
        {{1 << 20, 512, "DISK A", "S1"},
         {1 << 20, 512, "DISK A", "S2"},
         false,
         "1048576 bytes, 512-byte sectors, DISK A S1"},
        {{1 << 20}, {1 << 20, 512, "DISK A", "S1"}, true, "1048576 bytes"},  // the file records less
        {{}, {1 << 20, 512}, true, "nothing recorded"},
    };
    for (const Case& c : cases) {
        if_ptr<IRInfosRW> recorded(MakeInfos(c.file));
        if_ptr<IRInfosRW> source(MakeInfos(c.source));
        LoadedImporter importer(recorded.get());
        ScanSourceFacts file, actual;
        // The facts of the file are filled in on a mismatch as well, so the description can be
        // checked for every case. The call must come before DescribeScanSource, which reads what
        // it stored.
        EXPECT_EQ(ImportedScanMatchesSource(&importer, source.get(), &file, &actual), c.matches) << c.described;
        EXPECT_EQ(DescribeScanSource(file), c.described);
    }
    // A file that names no scanned drive decides nothing; no importer is no match.
    LoadedImporter none(nullptr);
    if_ptr<IRInfosRW> source(MakeInfos({1 << 20, 512}));
    // Both fact outputs may be null when only the answer is wanted.
    EXPECT_TRUE(ImportedScanMatchesSource(&none, source.get(), nullptr, nullptr));
    EXPECT_FALSE(ImportedScanMatchesSource(nullptr, source.get(), nullptr, nullptr));
}

}  // namespace
