// Temporary folders and small file helpers for the file-system tests of the
// platform layer.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/mount_table.h"
#include "testsupport/scratch_dir.h"

namespace file_test {

// A fresh scratch folder (its real path), removed with everything in it.
class TempFolder {
public:
    // Throws when the folder cannot be made (a full disk, a scratch root
    // that is no folder): an empty path would turn every name below it into
    // a name at the file system's root.
    TempFolder()
    {
        const std::string made = testsupport::MakeScratchFolder("qm-oslayer");
        if (made.empty())
            throw std::runtime_error("no scratch folder could be made below " + testsupport::ScratchRoot());
        char resolved[PATH_MAX];
        m_path = realpath(made.c_str(), resolved) ? resolved : made;
    }
    ~TempFolder() { testsupport::RemoveScratchTree(m_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// UTF-8 -> UTF-16 for test texts (ASCII and BMP characters).
inline std::u16string W(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c);
            i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            out.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (text[i + 1] & 0x3F)));
            i += 2;
        } else {
            out.push_back(
                static_cast<char16_t>(((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F)));
            i += 3;
        }
    }
    return out;
}

inline std::string U8(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

inline void WriteText(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

inline mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Fake /proc, /sys and /dev trees under a temporary folder, installed as
// the layer's system roots for the life of the object.
class FakeSystem {
public:
    FakeSystem()
    {
        mkdir((m_root / "proc").c_str(), 0755);
        mkdir((m_root / "proc/self").c_str(), 0755);
        mkdir((m_root / "sys").c_str(), 0755);
        mkdir((m_root / "sys/block").c_str(), 0755);
        mkdir((m_root / "dev").c_str(), 0755);
        mkdir((m_root / "dev/disk").c_str(), 0755);
        mkdir((m_root / "dev/disk/by-uuid").c_str(), 0755);
        mkdir((m_root / "dev/disk/by-label").c_str(), 0755);
        SetMountInfo({});
        SetSystemRootsForTest(Proc().c_str(), Sys().c_str(), Dev().c_str());
    }
    ~FakeSystem() { ResetSystemRootsForTest(); }
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

    std::string Proc() const { return m_root / "proc"; }
    std::string Sys() const { return m_root / "sys"; }
    std::string Dev() const { return m_root / "dev"; }
    // A folder for mount points and files of the test.
    std::string Work(const std::string& name) const
    {
        const std::string path = m_root / ("work-" + name);
        mkdir(path.c_str(), 0755);
        return path;
    }

    // mountinfo lines "mount-point fs-type source options"; ids are made up.
    struct Mount {
        std::string mountPoint;
        std::string fsType;
        std::string source;
        std::string options = "rw";
    };
    void SetMountInfo(const std::vector<Mount>& mounts)
    {
        std::string text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
        int id = 2;
        for (const Mount& m : mounts) {
            std::string point;
            for (char c : m.mountPoint) point += c == ' ' ? std::string("\\040") : std::string(1, c);
            text += std::to_string(id) + " 1 0:" + std::to_string(id) + " / " + point + " " + m.options + " - " +
                    m.fsType + " " + m.source + " rw\n";
            ++id;
        }
        WriteText(Proc() + "/self/mountinfo", text);
    }

    // A block device file under the fake /dev with by-uuid and by-label
    // links, and its /sys/block entry (a partition of disk when given).
    void AddDevice(const std::string& name, const std::string& uuid, const std::string& labelEntry,
                   const std::string& disk, bool removable, bool usb)
    {
        WriteText(Dev() + "/" + name, "");
        if (!uuid.empty()) symlink(("../../" + name).c_str(), (Dev() + "/disk/by-uuid/" + uuid).c_str());
        if (!labelEntry.empty()) {
            symlink(("../../" + name).c_str(), (Dev() + "/disk/by-label/" + labelEntry).c_str());
        }
        const std::string diskName = disk.empty() ? name : disk;
        const std::string diskDir = Sys() + "/block/" + diskName;
        struct stat st;
        if (lstat(diskDir.c_str(), &st) != 0) {
            const std::string bus = Sys() + (usb ? "/devices/usb1" : "/devices/pci0000");
            mkdir((Sys() + "/devices").c_str(), 0755);
            mkdir(bus.c_str(), 0755);
            const std::string devices = bus + "/" + diskName;
            mkdir(devices.c_str(), 0755);
            mkdir((devices + "/device").c_str(), 0755);
            WriteText(devices + "/removable", removable ? "1\n" : "0\n");
            symlink(devices.c_str(), diskDir.c_str());
        }
        if (!disk.empty()) mkdir((diskDir + "/" + name).c_str(), 0755);
    }

private:
    TempFolder m_root;
};

// Opens a file and closes it when the test ends.
class OpenFile {
public:
    OpenFile(const std::string& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL)
    {
        const std::u16string wide = W(path);
        m_handle =
            CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, flags, nullptr);
        m_error = GetLastError();
    }
    ~OpenFile()
    {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    HANDLE get() const { return m_handle; }
    bool ok() const { return m_handle != INVALID_HANDLE_VALUE; }
    DWORD error() const { return m_error; }

private:
    HANDLE m_handle;
    DWORD m_error;
};

inline DWORD Write(HANDLE h, const std::string& text)
{
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    return written;
}

// The fixture of the file family's tests: a fresh folder per test.
class FileApiTest : public ::testing::Test {
protected:
    TempFolder dir;
};

}  // namespace file_test
