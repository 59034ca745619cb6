// Pieces of the analysis tests: a drive array holding one disk (and its
// partitions) that a recognising scanner is attached to, reaching the
// disk's live infos and an IRIO over a byte vector, as a drive object does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_relations.h"
#include "engine/io/virtual_object_io.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/scan/drive_recognize.h"
#include "engine/scan/subj_database.h"
#include "engine/scan/tests/drive_host.h"
#include "scan_test_support.h"

namespace analysis_tests {

// A test whose scan and analysis handlers (`Scan`, `Analyze`) are the only
// ones registered while it runs, on the GoogleTest base `Base`.
template <class Scan, class Analyze, class Base = ::testing::Test>
class HandlersTest : public Base {
protected:
    void SetUp() override
    {
        GetScanHandlerDatabase().ClearForTest();
        GetAnalyzeHandlerDatabase().ClearForTest();
        GetScanHandlerDatabase().Add(&m_scan, 0);
        GetAnalyzeHandlerDatabase().Add(&m_analyze, 0);
    }
    void TearDown() override
    {
        GetScanHandlerDatabase().ClearForTest();
        GetAnalyzeHandlerDatabase().ClearForTest();
    }

private:
    Scan m_scan;
    Analyze m_analyze;
};

// A computer and one disk in a fresh drive array, a recogniser attached to
// the disk.
struct DriveFixture {
    if_ptr<IRDriveArray> array{CreateDriveArray()};
    if_ptr<IRIO> io;
    if_ptr<IRInterface> object;
    CRDriveRecognize* recognizer = nullptr;
    int32_t disk = -1;

    explicit DriveFixture(std::vector<uint8_t> bytes, bool withIndex = true)
        : io(new scan_tests::CTestIo(std::move(bytes)))
    {
        if_ptr<IRInfosRW> computer(CreateObjInfos(8, 0, u"Computer"));
        EXPECT_EQ(array->SetDrive(computer.get(), -1, nullptr), 0);
        if_ptr<IRInfosRW> infos(CreateObjInfos(16, 0, u"Disk"));
        const uint32_t computers[1] = {0};
        infos->SetInfo(DI_COMPUTERS, CBufRef(const_cast<uint32_t*>(computers), 4), 0, 0);
        const uint64_t size = uint64_t(io->GetSize());
        SetInfoQword(infos.get(), DI_SIZE, &size);
        disk = array->SetDrive(infos.get(), -1, nullptr);
        EXPECT_EQ(disk, 1);
        if (!withIndex) {
            if_ptr<IRInfosRW> live(static_cast<IRInfosRW*>(array->GetObject(nullptr, disk, IID_IRInfosRW)));
            live->DeleteInfo(DI_ARR_IDX, 0, 0);
        }
        object.attach(CreateDriveRecognize(nullptr));
        recognizer = static_cast<CRDriveRecognize*>(static_cast<IRObj*>(object.get()));
        host = new CDriveHost(array.get(), disk, io.get());
        static_cast<IRObj*>(object.get())->SetRedirect(host, 0, kRedirectLocalThenForward);
    }
    ~DriveFixture()
    {
        static_cast<IRObj*>(object.get())->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
        host->Release();
    }
    CDriveHost* host = nullptr;

    // Adds a partition (DI_PARENTS = parent) and answers its index.
    int32_t AddPartition(int32_t parent, int64_t offset, int64_t size, uint32_t fsType = 0)
    {
        if_ptr<IRInfosRW> part(CreatePartitionInfos(parent, offset, size, u"Part", 0));
        if (fsType != 0) SetInfoDword(part.get(), DI_FS_TYPE, &fsType);
        return array->SetDrive(part.get(), -1, nullptr);
    }
    if_ptr<IRInfos> Infos(int32_t index)
    {
        return if_ptr<IRInfos>(static_cast<IRInfos*>(array->GetObject(nullptr, index, IID_IRInfos)));
    }
    std::vector<uint32_t> Children()
    {
        CADynArray<uint32_t> list;
        ReadInfoIndexList(Infos(disk).get(), DI_CHILDREN, list);
        return std::vector<uint32_t>(list.begin(), list.begin() + list.Count());
    }
    // The children an analysis published.
    std::vector<uint32_t> Recognized()
    {
        std::vector<uint32_t> out;
        for (uint32_t child : Children()) {
            if_ptr<IRInfos> infos = Infos(int32_t(child));
            if (infos && infos->GetInfoSize(DI_REC_PART_UID) != 0xFFFFFFFF) out.push_back(child);
        }
        return out;
    }
    uint32_t Dword(int32_t index, InfoId id, uint32_t fallback = 0xFFFFFFFF)
    {
        uint32_t value = fallback;
        QueryInfoDword(Infos(index).get(), id, value);
        return value;
    }
    int64_t Qword(int32_t index, InfoId id)
    {
        uint64_t value = 0;
        QueryInfoQword(Infos(index).get(), id, value);
        return int64_t(value);
    }
    std::u16string Text(int32_t index, InfoId id)
    {
        CWideCharArray text;
        if (!ReadStringProperty(text, Infos(index).get(), id)) return {};
        std::u16string out;
        for (uint32_t i = 0; i < text.GetCount() && *text.ItemAt(i) != 0; ++i) out.push_back(*text.ItemAt(i));
        return out;
    }
    IRProgressSimple* Progress() { return recognizer->Progress(); }
};

}  // namespace analysis_tests
