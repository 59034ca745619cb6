// A configuration storage over one registry key: values are read one name at
// a time on demand and saved when they changed. A value set back to its
// default is deleted from the key.
#pragma once

#include <cstdint>

#include "engine/objects/cfg_core.h"
#include "platform/win32/registry_api.h"

class CACfgStorageWin32Reg final : public CACfgStorage {
public:
    // Parses the location: an optional "32:" (the 32-bit view) or "64:"
    // prefix, "HKLM" or "HKCU", one separator and a key path that is not
    // empty. Any other location, or a remote registry that cannot be
    // connected, leaves the storage without a root: it then loads and saves
    // nothing and answers false.
    CACfgStorageWin32Reg(uint32_t flags, CCfgValueTable* table, const CfgStorageSpec& spec) noexcept;
    ~CACfgStorageWin32Reg() override;

    // Reads the named value into the table; true when a value was read. An
    // empty name answers true at once.
    bool Load(const char* name) noexcept override;
    // Writes every changed value that belongs to this storage; a value that
    // cannot be written is marked in the table and makes the answer false,
    // and the walk goes on.
    bool Save() noexcept override;

    bool HasRoot() const noexcept { return m_root != nullptr; }
    REGSAM GetView() const noexcept { return m_view; }
    const char* GetKeyPath() const noexcept { return m_keyPath; }

private:
    static constexpr uint32_t kNameUnits = 256;  // 255 characters and a terminator

    // The key path of the value's sub-key and its value name; false when
    // either is empty or too long.
    bool SplitName(const char* name, char* keyPath, char* valueName) const noexcept;
    bool SaveOne(const CfgValueView& value) noexcept;

    HKEY m_root = nullptr;
    bool m_ownsRoot = false;
    REGSAM m_view = 0;
    const char* m_keyPath = nullptr;  // points into m_location
    char* m_location = nullptr;       // narrow copy of the location
};
