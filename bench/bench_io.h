// The byte objects the benchmarks open their files with: a plain file
// object (pread, and pwrite when opened for writing, nothing else: the cost
// of the engine's code above it alone), and the engine's OS file object as
// the engine opens an image file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "engine/io/irio.h"
#include "engine/io/os_file.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"

namespace bench {

class CPlainFileIo final : public CTRObjWithIfs<IRIO> {
public:
    CPlainFileIo(const std::string& path, bool write)
        : m_fd(open(path.c_str(), write ? O_RDWR : O_RDONLY)), m_write(write)
    {
    }
    ~CPlainFileIo() override
    {
        if (m_fd >= 0) close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRIO ? PartOf<IRIO>() : CRObj::GetInterface(id);
    }
    uint32_t Read(void* buffer, int64_t offset, uint32_t length, CRIoStatus*) noexcept override
    {
        const ssize_t got = pread(m_fd, buffer, length, off_t(offset));
        return got > 0 ? uint32_t(got) : 0;
    }
    uint32_t Write(const void* buffer, int64_t offset, uint32_t length, CRIoStatus*) noexcept override
    {
        const ssize_t done = pwrite(m_fd, buffer, length, off_t(offset));
        return done > 0 ? uint32_t(done) : 0;
    }
    uint32_t GetAccessMode() noexcept override { return m_write ? kIoAccessRead | kIoAccessWrite : kIoAccessRead; }
    int64_t GetSize() noexcept override
    {
        struct stat st;
        return fstat(m_fd, &st) == 0 ? int64_t(st.st_size) : -1;
    }
    uint32_t GetUid() noexcept override { return 1; }
    IRIO* MapRegion(void*, int64_t, int64_t, IoRegionMapping*) noexcept override { return nullptr; }
    int64_t CollectRegions(uint32_t, int64_t, int64_t, CRIoStatus*) noexcept override { return 0; }

private:
    int m_fd;
    bool m_write;
};

// The information record the engine opens a file of the file system from:
// its name, the access mode and, when not 0, the object type (16: a drive).
inline IRInfosRW* FileInfos(const std::string& path, uint32_t mode, uint32_t type = 0)
{
    IRInfosRW* infos = CreateDynInfos();
    SetInfoDword(infos, DI_ACCESS_MODE, &mode);
    if (type != 0) SetInfoDword(infos, DI_OBJ_TYPE, &type);
    std::u16string name(path.begin(), path.end());
    infos->SetInfo(DI_OS_OBJ_NAME, CBufRef(name.c_str(), uint32_t((name.size() + 1) * 2)), 0, 0);
    return infos;
}

// The OS file object over the file, opened for reading as the engine opens
// an image file; null when it does not open.
inline IRIO* OpenOsFile(const std::string& path)
{
    IRInfosRW* infos = FileInfos(path, 1);
    IRIO* io = CreateOsFileForInfos(infos);
    infos->Release();
    return io;
}

}  // namespace bench
