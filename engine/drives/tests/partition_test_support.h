// Disks for the partition tests: image files partitioned by real tools
// (sfdisk, sgdisk, fdisk) or written byte by byte, a drive array whose
// physical drive is such an image, the partitions the enumeration made,
// and readers of what the independent tools report for the same file.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_container.h"
#include "engine/drives/drive_control.h"
#include "engine/drives/drive_wnt.h"
#include "engine/drives/partition_enum.h"
#include "engine/drives/tests/drive_array_test_support.h"
#include "engine/drives/tests/relations_test_support.h"
#include "engine/io/io_from_description.h"
#include "engine/objects/info_accessors.h"

namespace part_test {

inline std::string ScratchPath(const std::string& name)
{
    const char* base = std::getenv("TEST_TMPDIR");
    return std::string(base != nullptr ? base : "/tmp") + "/part_" + name + "_" + std::to_string(getpid()) + ".img";
}

// A tool's standard output; the exit status in *status.
inline std::string Run(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int rc = pclose(pipe);
    if (status != nullptr) *status = rc;
    return out;
}

inline bool HaveTool(const char* name)
{
    int status = 0;
    Run(std::string("command -v ") + name, &status);
    return status == 0;
}

// Skips (outside CI) or fails (under CI) when a tool is missing.
#define PART_REQUIRE_TOOL(name)                                                              \
    do {                                                                                     \
        if (!part_test::HaveTool(name)) {                                                    \
            const char* ci = std::getenv("CI");                                              \
            if (ci != nullptr && std::string(ci) == "true") FAIL() << name << " is missing"; \
            GTEST_SKIP() << name << " is not installed";                                     \
        }                                                                                    \
    } while (0)

inline void MakeSparse(const std::string& path, uint64_t size)
{
    ASSERT_EQ(truncate(path.c_str(), 0) == 0 || true, true);
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    ASSERT_EQ(truncate(path.c_str(), off_t(size)), 0);
}

inline void WriteAt(const std::string& path, uint64_t offset, const void* data, size_t size)
{
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(offset));
    f.write(static_cast<const char*>(data), std::streamsize(size));
}

inline std::vector<uint8_t> ReadAt(const std::string& path, uint64_t offset, size_t size)
{
    std::vector<uint8_t> out(size);
    std::ifstream f(path, std::ios::binary);
    f.seekg(std::streamoff(offset));
    f.read(reinterpret_cast<char*>(out.data()), std::streamsize(size));
    return out;
}

// The signature the fake file-system recognition looks for at offset 3.
constexpr char kFakeFs[] = "QMFAKEFS";
inline void PutFakeFs(const std::string& path, uint64_t offset) { WriteAt(path, offset + 3, kFakeFs, 8); }

inline bool FakeRecognize(IRInfosRW*, IRIO* reader) noexcept
{
    char bytes[11] = {};
    return reader->Read(bytes, 0, 11, nullptr) == 11 && std::memcmp(bytes + 3, kFakeFs, 8) == 0;
}

struct FoundPartition {
    uint32_t index;
    uint64_t offset;
    uint64_t size;
    uint32_t syscode;
    std::u16string name;
    std::vector<uint8_t> typeGuid;
    uint32_t layoutBy;
    bool operator<(const FoundPartition& o) const
    {
        return offset < o.offset || (offset == o.offset && index < o.index);
    }
};

inline std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// A drive array with the real drive control, the NT drive opener, the
// partition enumeration and a fake file-system recognition.
class PartitionFixture : public rel_test::ArrayFixture {
protected:
    void SetUp() override
    {
        SetDriveControlMaker(&CreateDriveControl);
        DriveOpeners openers{};
        openers.openNtDrive = [](IRInfos* infos, void*) noexcept { return CreateDriveWNTForInfos(infos); };
        SetDriveOpeners(&openers);
        const FsRecognitionHooks fs{&FakeRecognize, nullptr, nullptr};
        SetFsRecognitionHooks(&fs);
        RegisterPartitionEnumeration();
        ArrayFixture::SetUp();
    }
    void TearDown() override
    {
        ArrayFixture::TearDown();
        SetFsRecognitionHooks(nullptr);
        SetPartitionEnumHooks(nullptr);
        SetDriveControlMaker(nullptr);
        SetDriveOpeners(nullptr);
        for (const std::string& file : m_files) unlink(file.c_str());
    }

    std::string NewImage(const std::string& name, uint64_t size)
    {
        const std::string path = ScratchPath(name);
        MakeSparse(path, size);
        m_files.push_back(path);
        return path;
    }

    // Adds the image as a physical drive that looks for every layout.
    uint32_t AddDisk(const std::string& path, uint32_t detect = 0xFFFFFFFF)
    {
        rel_test::Def def(16, 0);
        const std::u16string name(path.begin(), path.end());
        def.get()->SetInfo(DI_OS_OBJ_NAME, CBufRef(const_cast<char16_t*>(name.c_str()), uint32_t(name.size() + 1) * 2),
                           0, 0);
        def.Dword(DI_ACCESS_MODE, kIoAccessRead);
        def.Dword(DI_PART_LAYOUT_DETECT, detect);
        def.get()->SetInfo(DI_NAME, CBufRef(const_cast<char16_t*>(u"disk"), 10), 0, 0);
        return Add(def);
    }

    std::vector<FoundPartition> Partitions(uint32_t disk)
    {
        std::vector<FoundPartition> out;
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            if_ptr<IRInfosRW> infos = Infos(i);
            if (!infos || array_test::Dword(infos.get(), DI_OBJ_TYPE) != 32) continue;
            const std::vector<uint32_t> parents = array_test::List(infos.get(), DI_PARENTS);
            if (parents.size() != 1 || parents[0] != disk) continue;
            FoundPartition p{};
            p.index = i;
            QueryInfoQword(infos.get(), DI_PART_PAR_OFS, p.offset);
            QueryInfoQword(infos.get(), DI_PART_SIZE, p.size);
            p.syscode = array_test::Dword(infos.get(), DI_PART_BASIC_SYSCODE, 0);
            p.layoutBy = array_test::Dword(infos.get(), DI_PART_LAYOUT_BY, 0);
            p.name = array_test::Text(infos.get(), DI_NAME);
            CInfoBytes guid(infos.get(), DI_PART_GPT_TYPE_GUID);
            p.typeGuid.assign(guid.Data(), guid.Data() + guid.Count());
            out.push_back(p);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    void Rescan(uint32_t disk)
    {
        if_ptr<IRDriveCtrl> control(
            static_cast<IRDriveCtrl*>(array->GetObject(nullptr, int32_t(disk), IID_IRDriveCtrl)));
        ASSERT_TRUE(control);
        control->RescanPartitions();
    }

    std::vector<std::string> m_files;
};

// partx's view of an image: {start sector, sectors, type} per partition.
struct ToolPartition {
    uint64_t start;
    uint64_t sectors;
    std::string type;
    std::string name;
};
inline std::vector<ToolPartition> PartxList(const std::string& path)
{
    std::vector<ToolPartition> out;
    std::istringstream lines(Run("partx -g -o START,SECTORS,TYPE " + path));
    ToolPartition p;
    while (lines >> p.start >> p.sectors >> p.type) out.push_back(p);
    return out;
}

}  // namespace part_test
