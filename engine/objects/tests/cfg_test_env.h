// Scratch folders and a private registry for the configuration tests: each
// fixture gets its own folder with the user and machine hives in it, so no
// test sees the registry of the machine or of another test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/registry_api.h"
#include "testsupport/scratch_dir.h"

namespace cfg_test {

using Bytes = std::vector<uint8_t>;

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class ScratchRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testsupport::MakeScratchFolder("qm-cfg");
        ASSERT_FALSE(folder.empty());
        PointRegistryAt(folder + "/hkcu");
        setenv("QM_REGISTRY_HKLM_DIR", (folder + "/hklm").c_str(), 1);
        DropRegistryStateForTest();
    }

    void TearDown() override
    {
        unsetenv("QM_REGISTRY_HKCU_DIR");
        unsetenv("QM_REGISTRY_HKLM_DIR");
        DropRegistryStateForTest();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Points the user hive at another folder, as a new process would see it.
    void PointRegistryAt(const std::string& hkcu)
    {
        setenv("QM_REGISTRY_HKCU_DIR", hkcu.c_str(), 1);
        DropRegistryStateForTest();
    }

    // Makes every write to the user hive fail: its folder lies below a
    // regular file, which no user (root included) can create folders in.
    void BlockUserHive()
    {
        WriteFileBytes(folder + "/blocker", "x");
        PointRegistryAt(folder + "/blocker/hkcu");
    }
    void UnblockUserHive() { PointRegistryAt(folder + "/hkcu"); }

    // Reads a value of the user hive: true with its type and bytes.
    static bool QueryUser(const char* keyPath, const char* name, DWORD* type, Bytes* data)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        DWORD size = 0;
        LONG result = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
        if (result == ERROR_SUCCESS) {
            data->assign(size, 0);
            result = RegQueryValueExA(key, name, nullptr, type, data->data(), &size);
            data->resize(size);
        }
        RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }

    static bool UserKeyExists(const char* keyPath)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }

    static void SetUser(const char* keyPath, const char* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    static void DeleteUser(const char* keyPath, const char* name)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_WRITE, &key), ERROR_SUCCESS);
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }

    std::string folder;
};

}  // namespace cfg_test
