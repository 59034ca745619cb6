#include "engine/objects/cfg_storage_reg.h"

#include <cstdlib>
#include <cstring>

#include "engine/runtime/text_conversion.h"

namespace {

constexpr uint32_t kLoadedFlagsMask = 0xFFFFFF;

// Closes a registry key when the scope ends.
class KeyCloser {
public:
    explicit KeyCloser(HKEY key) noexcept : m_key(key) {}
    ~KeyCloser()
    {
        if (m_key != nullptr) RegCloseKey(m_key);
    }
    KeyCloser(const KeyCloser&) = delete;
    KeyCloser& operator=(const KeyCloser&) = delete;

private:
    HKEY m_key;
};

// A value name in UTF-16 for the W functions (ANSI code page); free() it.
char16_t* WideName(const char* name) noexcept { return NarrowToNewWide(name, -1, kCodePageAnsi); }

// Reads a value's data with the narrow or UTF-16 query into a malloc'd
// buffer of at least `size` bytes; grows once when the value grew between
// the size query and the read. Null when the read fails.
template <class Query>
uint8_t* ReadData(DWORD size, DWORD* got, Query query) noexcept
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto* data = static_cast<uint8_t*>(std::malloc(size_t(size) + 2));
        if (data == nullptr) return nullptr;
        DWORD n = size;
        const LONG result = query(data, &n);
        if (result == ERROR_SUCCESS) {
            *got = n;
            return data;
        }
        std::free(data);
        if (result != ERROR_MORE_DATA || n <= size) return nullptr;
        size = n;
    }
    return nullptr;
}

uint64_t ExtendInteger(const uint8_t* data, uint32_t length, bool isSigned) noexcept
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < length; ++i) value |= uint64_t(data[i]) << (8 * i);
    if (isSigned && length < 8 && (data[length - 1] & 0x80) != 0) value |= ~uint64_t(0) << (8 * length);
    return value;
}

// Texts are kept without their terminator; a REG_SZ value carries one, so
// readers of the key find a proper string. `unit` is 1 for narrow and 2 for
// UTF-16 text.
template <class Set>
LONG SetTerminatedText(const uint8_t* data, uint32_t length, uint32_t unit, Set set) noexcept
{
    bool terminated = length >= unit;
    for (uint32_t i = 0; terminated && i < unit; ++i) terminated = data[length - 1 - i] == 0;
    if (terminated) return set(data, length);
    if (length > UINT32_MAX - unit) return ERROR_INVALID_PARAMETER;
    // Every data buffer of the store has two zero bytes after its length.
    return set(data, length + unit);
}

}  // namespace

CACfgStorageWin32Reg::CACfgStorageWin32Reg(uint32_t flags, CCfgValueTable* table, const CfgStorageSpec& spec) noexcept
    : CACfgStorage(flags, table)
{
    if (spec.location == nullptr) return;
    m_location = WideToNewNarrow(spec.location, -1, kCodePageAnsi);
    if (m_location == nullptr) return;
    const char* p = m_location;
    if (std::strncmp(p, "32:", 3) == 0) {
        m_view = KEY_WOW64_32KEY;
        p += 3;
    } else if (std::strncmp(p, "64:", 3) == 0) {
        p += 3;
    }
    HKEY root = nullptr;
    if (std::strncmp(p, "HKLM", 4) == 0)
        root = HKEY_LOCAL_MACHINE;
    else if (std::strncmp(p, "HKCU", 4) == 0)
        root = HKEY_CURRENT_USER;
    if (root == nullptr || p[4] == 0 || p[5] == 0) return;
    m_keyPath = p + 5;
    if (spec.machineName != nullptr && spec.machineName[0] != 0) {
        HKEY remote = nullptr;
        if (RegConnectRegistryA(spec.machineName, root, &remote) != ERROR_SUCCESS) return;
        m_root = remote;
        m_ownsRoot = true;
        return;
    }
    m_root = root;
}

CACfgStorageWin32Reg::~CACfgStorageWin32Reg()
{
    if (m_ownsRoot && m_root != nullptr) RegCloseKey(m_root);
    std::free(m_location);
}

bool CACfgStorageWin32Reg::SplitName(const char* name, char* keyPath, char* valueName) const noexcept
{
    const char* last = nullptr;
    for (const char* p = name; *p != 0; ++p) {
        if (*p == '\\' || *p == '/') last = p;
    }
    const char* value = last != nullptr ? last + 1 : name;
    const size_t valueLength = std::strlen(value);
    const size_t baseLength = std::strlen(m_keyPath);
    const size_t subLength = last != nullptr ? size_t(last - name) : 0;
    const size_t pathLength = baseLength + (subLength != 0 ? 1 + subLength : 0);
    if (valueLength == 0 || valueLength >= kNameUnits || baseLength == 0 || pathLength >= kNameUnits) return false;
    std::memcpy(keyPath, m_keyPath, baseLength);
    if (subLength != 0) {
        keyPath[baseLength] = '\\';
        std::memcpy(keyPath + baseLength + 1, name, subLength);
    }
    keyPath[pathLength] = 0;
    std::memcpy(valueName, value, valueLength + 1);
    return true;
}

bool CACfgStorageWin32Reg::Load(const char* name) noexcept
{
    if (m_root == nullptr) return false;
    if (name == nullptr || name[0] == 0) return true;
    char keyPath[kNameUnits];
    char valueName[kNameUnits];
    if (!SplitName(name, keyPath, valueName)) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(m_root, keyPath, 0, KEY_READ | m_view, &key) != ERROR_SUCCESS) return false;
    KeyCloser closer(key);

    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) return false;
    uint8_t* data = nullptr;
    DWORD got = 0;
    uint32_t valueType = kCfgTypeBinary;
    if (type == REG_SZ) {
        char16_t* wideName = WideName(valueName);
        if (wideName == nullptr) return false;
        const DWORD wideSize = size <= UINT32_MAX / 2 ? size * 2 : size;
        data = ReadData(wideSize, &got, [&](uint8_t* buffer, DWORD* n) {
            return RegQueryValueExW(key, wideName, nullptr, nullptr, buffer, n);
        });
        std::free(wideName);
        valueType = kCfgTypeWideText;
    } else {
        data = ReadData(size, &got, [&](uint8_t* buffer, DWORD* n) {
            return RegQueryValueExA(key, valueName, nullptr, nullptr, buffer, n);
        });
    }
    if (data == nullptr) return false;
    const bool entered = got != 0 && m_table->Write(name, uint32_t(std::strlen(name)), data, got, valueType,
                                                    GetFlags() & kLoadedFlagsMask);
    std::free(data);
    return entered;
}

bool CACfgStorageWin32Reg::SaveOne(const CfgValueView& value) noexcept
{
    char keyPath[kNameUnits];
    char valueName[kNameUnits];
    if (!SplitName(value.name, keyPath, valueName)) return false;
    HKEY key = nullptr;
    if (value.currentLength == value.defaultLength &&
        std::memcmp(value.currentData, value.defaultData, value.currentLength) == 0) {
        // Equal to its default: the value is not kept in the key. A key or
        // value that is not there is as good as deleted, so a missing key is
        // not created for it.
        if (RegOpenKeyExA(m_root, keyPath, 0, KEY_WRITE | m_view, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, valueName);
            RegCloseKey(key);
        }
        return true;
    }
    if (RegCreateKeyExA(m_root, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | m_view, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    KeyCloser closer(key);

    const uint8_t* data = value.currentData;
    const uint32_t length = value.currentLength;
    LONG result = ERROR_INVALID_PARAMETER;
    switch (value.type) {
    case kCfgTypeWideText: {
        char16_t* wideName = WideName(valueName);
        if (wideName == nullptr) return false;
        result = SetTerminatedText(data, length, 2, [&](const BYTE* text, DWORD size) {
            return RegSetValueExW(key, wideName, 0, REG_SZ, text, size);
        });
        std::free(wideName);
        break;
    }
    case kCfgTypeBinary:
        result = RegSetValueExA(key, valueName, 0, REG_BINARY, data, length);
        break;
    case kCfgTypeUnsigned:
    case kCfgTypeSigned: {
        if (length > 8) return false;
        const uint64_t number = ExtendInteger(data, length, value.type == kCfgTypeSigned);
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(number >> (8 * i));
        result = length <= 4 ? RegSetValueExA(key, valueName, 0, REG_DWORD, bytes, 4)
                             : RegSetValueExA(key, valueName, 0, REG_QWORD, bytes, 8);
        break;
    }
    case kCfgTypeText:
        result = SetTerminatedText(data, length, 1, [&](const BYTE* text, DWORD size) {
            return RegSetValueExA(key, valueName, 0, REG_SZ, text, size);
        });
        break;
    default:
        result = RegSetValueExA(key, valueName, 0, REG_NONE, data, length);
        break;
    }
    return result == ERROR_SUCCESS;
}

bool CACfgStorageWin32Reg::Save() noexcept
{
    if (m_root == nullptr) return false;
    const uint32_t own = GetFlags();
    bool saved = true;
    m_table->BeginRead();
    m_table->ForEach([&](const CfgValueView& value) {
        const uint32_t shared = value.flags & own;
        if (value.currentData == nullptr || (value.flags & kCfgChanged) == 0 || (shared & 0xFF) == 0 ||
            (shared & kCfgLayerMask) == 0)
            return true;
        if (!SaveOne(value)) {
            saved = false;
            m_table->MarkSaveFailed(value.record);
        }
        return true;
    });
    m_table->EndRead();
    return saved;
}
