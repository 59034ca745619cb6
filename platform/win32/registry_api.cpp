#include "platform/win32/registry_api.h"

#include <pthread.h>

#include <algorithm>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win32/code_pages.h"
#include "platform/win32/registry_store.h"
#include "platform/win32/win_errors.h"

namespace {

using registry::HiveId;
using registry::KeyNode;
using registry::KeyPath;

constexpr size_t kMaxValueNameUnits = 16383;
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK;
constexpr REGSAM kAllRights = 0xFFFFFFFF;

struct KeyRecord {
    HiveId hive;
    KeyPath path;
    REGSAM access;
};

// Every registry call runs under this state's mutex. Never destroyed, so
// keys may still be closed from static destructors at process exit.
struct RegistryState {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::unordered_map<uintptr_t, KeyRecord> keys;
    // Handle values grow by 4 and are never given twice, so a closed handle
    // can never name another key.
    uintptr_t nextHandle = 0x10000;
    registry::Hive hives[registry::kHiveCount] = {registry::Hive(HiveId::User), registry::Hive(HiveId::Machine),
                                                  registry::Hive(HiveId::Users)};
};

RegistryState* State() noexcept
{
    static RegistryState* state = new (std::nothrow) RegistryState;
    return state;
}

class StateLock {
public:
    explicit StateLock(RegistryState* state) noexcept : m_state(state) { pthread_mutex_lock(&m_state->mutex); }
    ~StateLock() { pthread_mutex_unlock(&m_state->mutex); }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    RegistryState* m_state;
};

bool IsPrefixOf(const KeyPath& prefix, const KeyPath& path)
{
    if (prefix.size() > path.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (!registry::NamesEqual(prefix[i], path[i])) return false;
    }
    return true;
}

const KeyPath& ClassesPath()
{
    static const KeyPath path = {u"Software", u"Classes"};
    return path;
}

// The hive and path a key handle names, and what it may do.
struct Target {
    HiveId hive = HiveId::User;
    KeyPath path;
    REGSAM access = 0;
    bool predefined = false;
};

LONG Resolve(RegistryState* state, HKEY key, Target* target)
{
    target->access = kAllRights;
    target->predefined = true;
    target->path.clear();
    if (key == HKEY_CURRENT_USER) {
        target->hive = HiveId::User;
    } else if (key == HKEY_CLASSES_ROOT) {
        target->hive = HiveId::User;
        target->path = ClassesPath();
    } else if (key == HKEY_LOCAL_MACHINE) {
        target->hive = HiveId::Machine;
    } else if (key == HKEY_USERS) {
        target->hive = HiveId::Users;
    } else {
        const auto it = state->keys.find(reinterpret_cast<uintptr_t>(key));
        if (it == state->keys.end()) return ERROR_INVALID_HANDLE;
        target->hive = it->second.hive;
        target->path = it->second.path;
        target->access = it->second.access;
        target->predefined = false;
    }
    return ERROR_SUCCESS;
}

enum class Place {
    Missing,
    InHive,   // a node of the hive's tree
    Virtual,  // exists without a node (the way to an overlay key or to
              // HKEY_CLASSES_ROOT); a node is made when something is stored
    Overlay,  // served by the read-only overlay
};

Place Locate(registry::Hive& hive, HiveId id, const KeyPath& path, KeyNode** node)
{
    *node = nullptr;
    registry::OverlayRole role = registry::OverlayRole::None;
    if (id == HiveId::Machine) {
        role = registry::ClassifyMachinePath(path);
        if (role == registry::OverlayRole::Owned) return Place::Overlay;
        if (role == registry::OverlayRole::Refused) return Place::Missing;
    }
    *node = registry::FindKey(&hive.Root(), path);
    if (*node) return Place::InHive;
    if (role == registry::OverlayRole::Ancestor) return Place::Virtual;
    if (id == HiveId::User && IsPrefixOf(path, ClassesPath())) return Place::Virtual;
    return Place::Missing;
}

KeyNode* MakeNodes(registry::Hive& hive, const KeyPath& path)
{
    KeyNode* node = &hive.Root();
    for (const std::u16string& component : path) {
        KeyNode* child = node->FindChild(component);
        node = child ? child : node->AddChild(component);
    }
    return node;
}

LONG ParseSubKey(const char16_t* subKey, KeyPath* out)
{
    out->clear();
    if (!subKey || !subKey[0]) return ERROR_SUCCESS;
    std::u16string component;
    for (const char16_t* p = subKey;; ++p) {
        if (*p == u'\\' || *p == 0) {
            if (component.empty()) {
                // One trailing separator is allowed; a leading or doubled one is not.
                if (*p == 0 && !out->empty()) return ERROR_SUCCESS;
                return ERROR_BAD_PATHNAME;
            }
            if (component.size() > registry::kMaxKeyNameUnits) return ERROR_INVALID_PARAMETER;
            out->push_back(component);
            component.clear();
            if (*p == 0) return ERROR_SUCCESS;
        } else {
            component += *p;
        }
    }
}

HKEY AddHandle(RegistryState* state, HiveId hive, KeyPath path, REGSAM access)
{
    const uintptr_t value = state->nextHandle;
    state->keys.emplace(value, KeyRecord{hive, std::move(path), access});
    state->nextHandle += 4;
    return reinterpret_cast<HKEY>(value);
}

// A hive that cannot be written refuses write access as Windows does for a
// key the user may not change; a damaged hive says so.
LONG WriteAccessError(DWORD error)
{
    if (error == ERROR_SUCCESS || error == ERROR_REGISTRY_CORRUPT) return static_cast<LONG>(error);
    return ERROR_ACCESS_DENIED;
}

LONG OpenKey(HKEY key, const char16_t* subKey, REGSAM desired, bool create, PHKEY result, DWORD* disposition)
{
    RegistryState* state = State();
    if (!state) return ERROR_OUTOFMEMORY;
    if ((desired & (KEY_WOW64_32KEY | KEY_WOW64_64KEY)) == (KEY_WOW64_32KEY | KEY_WOW64_64KEY))
        return ERROR_INVALID_PARAMETER;
    StateLock guard(state);
    Target target;
    LONG error = Resolve(state, key, &target);
    if (error != ERROR_SUCCESS) return error;
    KeyPath relative;
    error = ParseSubKey(subKey, &relative);
    if (error != ERROR_SUCCESS) return error;
    KeyPath full = target.path;
    full.insert(full.end(), relative.begin(), relative.end());

    registry::Hive& hive = state->hives[static_cast<int>(target.hive)];
    registry::HiveLock lock;
    hive.BeginRead(&lock);
    KeyNode* node;
    if (!target.predefined && Locate(hive, target.hive, target.path, &node) == Place::Missing) return ERROR_KEY_DELETED;
    // No key may lie deeper than a hive file may hold; such a key cannot
    // exist, so only creating it is an error of its own.
    if (full.size() > registry::kMaxKeyDepth) return create ? ERROR_BAD_PATHNAME : ERROR_FILE_NOT_FOUND;
    Place place = Locate(hive, target.hive, full, &node);
    const REGSAM access = desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    const bool wantsWrite = (access & kWriteRights) != 0;
    DWORD created = REG_OPENED_EXISTING_KEY;

    if (place == Place::Missing) {
        if (!create) return ERROR_FILE_NOT_FOUND;
        if ((target.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
        if (target.hive == HiveId::Machine && registry::ClassifyMachinePath(full) != registry::OverlayRole::None)
            return ERROR_ACCESS_DENIED;
        error = WriteAccessError(hive.BeginWrite(&lock));
        if (error != ERROR_SUCCESS) return error;
        // Another process may have made it meanwhile.
        place = Locate(hive, target.hive, full, &node);
        if (place == Place::Missing) {
            try {
                MakeNodes(hive, full);
            } catch (...) {
                hive.Invalidate();
                throw;
            }
            error = static_cast<LONG>(hive.Commit(lock));
            if (error != ERROR_SUCCESS) return error;
            created = REG_CREATED_NEW_KEY;
        }
    } else if (wantsWrite) {
        if (place == Place::Overlay) return ERROR_ACCESS_DENIED;
        // Write access is granted only where the user may write the hive.
        error = WriteAccessError(hive.BeginWrite(&lock));
        if (error != ERROR_SUCCESS) return error;
    }
    lock.Release();
    *result = AddHandle(state, target.hive, std::move(full), access);
    if (disposition) *disposition = created;
    return ERROR_SUCCESS;
}

LONG ReadValue(HKEY key, const std::u16string& name, DWORD* type, std::vector<uint8_t>* data)
{
    RegistryState* state = State();
    if (!state) return ERROR_OUTOFMEMORY;
    StateLock guard(state);
    Target target;
    const LONG error = Resolve(state, key, &target);
    if (error != ERROR_SUCCESS) return error;
    if ((target.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    registry::Hive& hive = state->hives[static_cast<int>(target.hive)];
    registry::HiveLock lock;
    hive.BeginRead(&lock);
    KeyNode* node;
    switch (Locate(hive, target.hive, target.path, &node)) {
    case Place::Missing:
        return ERROR_KEY_DELETED;
    case Place::Virtual:
        return ERROR_FILE_NOT_FOUND;
    case Place::Overlay: {
        std::vector<registry::Value> values;
        registry::ReadOverlayValues(target.path, &values);
        for (registry::Value& v : values) {
            if (registry::NamesEqual(v.name, name)) {
                *type = v.type;
                *data = std::move(v.data);
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    }
    case Place::InHive:
        break;
    }
    const registry::Value* v = node->FindValue(name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    *type = v->type;
    *data = v->data;
    return ERROR_SUCCESS;
}

// Stores (data non-null) or deletes (data null) a value.
LONG ChangeValue(HKEY key, const std::u16string& name, DWORD type, const std::vector<uint8_t>* data)
{
    RegistryState* state = State();
    if (!state) return ERROR_OUTOFMEMORY;
    StateLock guard(state);
    Target target;
    LONG error = Resolve(state, key, &target);
    if (error != ERROR_SUCCESS) return error;
    if ((target.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (target.hive == HiveId::Machine && registry::ClassifyMachinePath(target.path) == registry::OverlayRole::Owned)
        return ERROR_ACCESS_DENIED;
    registry::Hive& hive = state->hives[static_cast<int>(target.hive)];
    registry::HiveLock lock;
    error = static_cast<LONG>(hive.BeginWrite(&lock));
    if (error != ERROR_SUCCESS) return error;
    KeyNode* node;
    switch (Locate(hive, target.hive, target.path, &node)) {
    case Place::Missing:
        return ERROR_KEY_DELETED;
    case Place::Overlay:
        return ERROR_ACCESS_DENIED;
    case Place::Virtual:
        if (!data) return ERROR_FILE_NOT_FOUND;
        break;
    case Place::InHive:
        break;
    }
    try {
        // A change that cannot be completed must not stay in the tree
        // without being on disk.
        if (!node) node = MakeNodes(hive, target.path);
        if (data) {
            node->SetValue(name, type, *data);
        } else if (!node->DeleteValue(name)) {
            return ERROR_FILE_NOT_FOUND;
        }
    } catch (...) {
        hive.Invalidate();
        throw;
    }
    return static_cast<LONG>(hive.Commit(lock));
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Narrow text of the ANSI code page to UTF-16; length -1 runs to the
// terminator (which is not kept).
bool AnsiToUtf16(const char* text, int length, std::u16string* out)
{
    out->clear();
    if (length == 0 || (length < 0 && text[0] == 0)) return true;
    const int n = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (n <= 0) return false;
    out->resize(static_cast<size_t>(n));
    if (MultiByteToWideChar(CP_ACP, 0, text, length, out->data(), n) != n) return false;
    if (length < 0) out->pop_back();
    return true;
}

LONG NarrowName(const char* name, std::u16string* out, size_t maximum)
{
    if (!name) {
        out->clear();
        return ERROR_SUCCESS;
    }
    if (!AnsiToUtf16(name, -1, out)) return ERROR_INVALID_PARAMETER;
    return out->size() > maximum ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

LONG WideName(const char16_t* name, std::u16string* out)
{
    if (name)
        out->assign(name);
    else
        out->clear();
    return out->size() > kMaxValueNameUnits ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// Copies a value out with the Windows size rules.
LONG CopyOut(const std::vector<uint8_t>& bytes, DWORD valueType, DWORD* type, BYTE* data, DWORD* size)
{
    if (type) *type = valueType;
    const DWORD needed = static_cast<DWORD>(bytes.size());
    if (!size) return ERROR_SUCCESS;
    if (data) {
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (needed) std::copy(bytes.begin(), bytes.end(), data);
    }
    *size = needed;
    return ERROR_SUCCESS;
}

LONG QueryValueCommon(HKEY key, const std::u16string& name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size,
                      bool narrow)
{
    if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
    DWORD valueType = 0;
    std::vector<uint8_t> bytes;
    const LONG error = ReadValue(key, name, &valueType, &bytes);
    if (error != ERROR_SUCCESS) return error;
    if (narrow && IsStringType(valueType)) {
        const int units = static_cast<int>(bytes.size() / 2);
        std::u16string text(static_cast<size_t>(units), u'\0');
        for (int i = 0; i < units; ++i)
            text[static_cast<size_t>(i)] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        std::vector<uint8_t> ansi;
        if (units > 0) {
            const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
            if (n <= 0) return ERROR_NO_UNICODE_TRANSLATION;
            ansi.resize(static_cast<size_t>(n));
            WideCharToMultiByte(CP_ACP, 0, text.data(), units, reinterpret_cast<char*>(ansi.data()), n, nullptr,
                                nullptr);
        }
        return CopyOut(ansi, valueType, type, data, size);
    }
    return CopyOut(bytes, valueType, type, data, size);
}

LONG SetValueCommon(HKEY key, const std::u16string& name, DWORD reserved, DWORD type, const BYTE* data, DWORD size,
                    bool narrow)
{
    if (reserved != 0 || (!data && size != 0)) return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> bytes;
    if (narrow && IsStringType(type) && size > 0) {
        std::u16string text;
        if (!AnsiToUtf16(reinterpret_cast<const char*>(data), static_cast<int>(size), &text))
            return ERROR_INVALID_PARAMETER;
        for (char16_t u : text) {
            bytes.push_back(static_cast<uint8_t>(u & 0xFF));
            bytes.push_back(static_cast<uint8_t>(u >> 8));
        }
    } else if (size > 0) {
        bytes.assign(data, data + size);
    }
    return ChangeValue(key, name, type, &bytes);
}

LONG CheckResult(PHKEY result)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegConnectRegistryW(LPCWSTR machineName, HKEY key, PHKEY result) noexcept
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (machineName && machineName[0]) return ERROR_BAD_NETPATH;
    if (key != HKEY_LOCAL_MACHINE && key != HKEY_USERS) return ERROR_INVALID_HANDLE;
    *result = key;
    return ERROR_SUCCESS;
}

LONG RegConnectRegistryA(LPCSTR machineName, HKEY key, PHKEY result) noexcept
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (machineName && machineName[0]) return ERROR_BAD_NETPATH;
    if (key != HKEY_LOCAL_MACHINE && key != HKEY_USERS) return ERROR_INVALID_HANDLE;
    *result = key;
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR, DWORD options, REGSAM desired,
                     const SECURITY_ATTRIBUTES*, PHKEY result, DWORD* disposition) noexcept
{
    LONG error = CheckResult(result);
    if (error != ERROR_SUCCESS) return error;
    if (reserved != 0 || options != REG_OPTION_NON_VOLATILE || !subKey) return ERROR_INVALID_PARAMETER;
    try {
        return OpenKey(key, subKey, desired, true, result, disposition);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options, REGSAM desired,
                     const SECURITY_ATTRIBUTES*, PHKEY result, DWORD* disposition) noexcept
{
    LONG error = CheckResult(result);
    if (error != ERROR_SUCCESS) return error;
    if (reserved != 0 || options != REG_OPTION_NON_VOLATILE || !subKey) return ERROR_INVALID_PARAMETER;
    try {
        std::u16string wide;
        if (!AnsiToUtf16(subKey, -1, &wide)) return ERROR_INVALID_PARAMETER;
        return OpenKey(key, wide.c_str(), desired, true, result, disposition);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) noexcept
{
    LONG error = CheckResult(result);
    if (error != ERROR_SUCCESS) return error;
    if ((options & ~REG_OPTION_OPEN_LINK) != 0) return ERROR_INVALID_PARAMETER;
    try {
        return OpenKey(key, subKey, desired, false, result, nullptr);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) noexcept
{
    LONG error = CheckResult(result);
    if (error != ERROR_SUCCESS) return error;
    if ((options & ~REG_OPTION_OPEN_LINK) != 0) return ERROR_INVALID_PARAMETER;
    try {
        std::u16string wide;
        if (subKey && !AnsiToUtf16(subKey, -1, &wide)) return ERROR_INVALID_PARAMETER;
        return OpenKey(key, subKey ? wide.c_str() : nullptr, desired, false, result, nullptr);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) noexcept
{
    try {
        std::u16string name;
        const LONG error = WideName(valueName, &name);
        if (error != ERROR_SUCCESS) return error;
        return QueryValueCommon(key, name, reserved, type, data, size, false);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) noexcept
{
    try {
        std::u16string name;
        const LONG error = NarrowName(valueName, &name, kMaxValueNameUnits);
        if (error != ERROR_SUCCESS) return error;
        return QueryValueCommon(key, name, reserved, type, data, size, true);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size) noexcept
{
    try {
        std::u16string name;
        const LONG error = WideName(valueName, &name);
        if (error != ERROR_SUCCESS) return error;
        return SetValueCommon(key, name, reserved, type, data, size, false);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size) noexcept
{
    try {
        std::u16string name;
        const LONG error = NarrowName(valueName, &name, kMaxValueNameUnits);
        if (error != ERROR_SUCCESS) return error;
        return SetValueCommon(key, name, reserved, type, data, size, true);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) noexcept
{
    try {
        std::u16string name;
        const LONG error = WideName(valueName, &name);
        if (error != ERROR_SUCCESS) return error;
        return ChangeValue(key, name, 0, nullptr);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) noexcept
{
    try {
        std::u16string name;
        const LONG error = NarrowName(valueName, &name, kMaxValueNameUnits);
        if (error != ERROR_SUCCESS) return error;
        return ChangeValue(key, name, 0, nullptr);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegFlushKey(HKEY key) noexcept
{
    RegistryState* state = State();
    if (!state) return ERROR_OUTOFMEMORY;
    try {
        StateLock guard(state);
        Target target;
        return Resolve(state, key, &target);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegCloseKey(HKEY key) noexcept
{
    if (key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT || key == HKEY_LOCAL_MACHINE || key == HKEY_USERS)
        return ERROR_SUCCESS;
    RegistryState* state = State();
    if (!state) return ERROR_INVALID_HANDLE;
    StateLock guard(state);
    return state->keys.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

void DropRegistryStateForTest() noexcept
{
    RegistryState* state = State();
    if (!state) return;
    StateLock guard(state);
    for (registry::Hive& hive : state->hives) hive.Drop();
}

void SetRegistryBootDirHiddenForTest(bool hidden) noexcept { registry::SetOverlayBootDirHiddenForTest(hidden); }

size_t GetOpenRegistryKeyCountForTest() noexcept
{
    RegistryState* state = State();
    if (!state) return 0;
    StateLock guard(state);
    return state->keys.size();
}
