// The registry's storage: one tree of keys per hive, kept in a UTF-8 text
// file in a ".reg"-like format, and the read-only overlay of what Linux
// knows about the machine. Used by registry_api.cpp, which serialises every
// call on one process-wide mutex; nothing here takes a lock of its own
// except the hive files' flock.
//
// Hive file format (one file per hive, UTF-8, lines ended by "\n"):
//
//   Vellmarch Registry Hive Version 1
//
//   [HKEY_CURRENT_USER\Software\Vellmarch]
//   @="the default value"
//   "Text"="a \"quoted\" text\\n"
//   "Path"=expand:"%HOME%/x"
//   "List"=multi:"one","two"
//   "Count"=dword:0000002a
//   "Big"=qword:000000010000002a
//   "Blob"=hex:01,02,ff
//   "Odd"=hex(1):41,00
//
// A section names a key by its full path, the hive's root name first; every
// key has a section of its own, so empty keys persist. In key names the
// units '%', '[', ']', controls, DEL and lone surrogates are written as
// "%XXXX" (four hexadecimal digits of the UTF-16 unit). Quoted texts (value
// names and string data) escape '\\', '"', LF, CR and TAB as \\ \" \n \r \t
// and other controls, DEL and lone surrogates as \uXXXX; everything else is
// plain UTF-8. String forms are used only where they give the stored bytes
// back exactly (a REG_SZ with one terminating zero and no other, a
// REG_MULTI_SZ of non-empty terminated strings plus the final zero, a
// REG_DWORD of 4 bytes, a REG_QWORD of 8); any other value is written as
// hex(type):bytes, so every value round-trips byte for byte. Lines starting
// with ';' and blank lines are ignored.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win_types.h"

namespace registry {

// ---- Tree -------------------------------------------------------------------

struct Value {
    std::u16string name;  // "" is the key's default value
    DWORD type = 0;
    std::vector<uint8_t> data;
};

// Keys lie at most this many levels below their hive's root. A hive file
// with a deeper section is damaged, and the registry functions refuse to
// create a deeper key, so no walk over a tree ever meets more levels; the
// walks (writing, freeing) do not recurse all the same.
constexpr size_t kMaxKeyDepth = 512;

// A key's own name is at most this many UTF-16 units long, in a hive file
// as through the registry functions. With the depth bound this keeps the
// written form of any key's path below about 650 KB.
constexpr size_t kMaxKeyNameUnits = 255;

// Key and value names compare without case (UTF-16 units upper-cased one by
// one, locale-free) and keep the case they were created with. The container
// operations may throw std::bad_alloc; registry_api.cpp turns that into
// ERROR_OUTOFMEMORY.
struct KeyNode {
    KeyNode() noexcept = default;
    // Frees the sub-tree in constant stack and without allocating, whatever
    // its depth.
    ~KeyNode();
    KeyNode(KeyNode&&) noexcept = default;
    KeyNode& operator=(KeyNode&&) noexcept = default;

    std::u16string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<KeyNode>> children;

    KeyNode* FindChild(const std::u16string& childName) const noexcept;
    KeyNode* AddChild(const std::u16string& childName);
    Value* FindValue(const std::u16string& valueName) noexcept;
    // Replaces or adds the value.
    void SetValue(const std::u16string& valueName, DWORD type, std::vector<uint8_t> data);
    // False when there was no such value.
    bool DeleteValue(const std::u16string& valueName) noexcept;

private:
    // The way back up while the destructor walks the tree.
    KeyNode* m_teardownParent = nullptr;
};

using KeyPath = std::vector<std::u16string>;

// The node at the path below root, null when a component is missing.
KeyNode* FindKey(KeyNode* root, const KeyPath& path) noexcept;

char16_t UpcaseUnit(char16_t unit) noexcept;
bool NamesEqual(const std::u16string& a, const std::u16string& b) noexcept;

// ---- Text format ---------------------------------------------------------------

// The whole file for the tree whose root section is named rootName.
std::string SerializeHive(const KeyNode& root, const char* rootName);

// Reads a hive file's text into root (which should be empty and unnamed).
// Answers false when the text is not a hive file of this format or any line
// could not be read (a section deeper than kMaxKeyDepth, or with a name
// longer than kMaxKeyNameUnits, among them); root
// then holds everything that could be read, and nothing of a line that
// could not.
bool ParseHive(const std::string& text, const char* rootName, KeyNode* root);

// ---- Hive files --------------------------------------------------------------

enum class HiveId { User = 0, Machine = 1, Users = 2 };
constexpr int kHiveCount = 3;

const char* HiveRootName(HiveId hive) noexcept;

struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Holds the hive's flock (shared for reads, exclusive for writes) for a
// scope. A read without a lock file yet runs unlocked: hive files are only
// ever replaced whole by rename, so a reader always sees a complete file.
class HiveLock {
public:
    HiveLock() noexcept = default;
    ~HiveLock();
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;

    void Release() noexcept;
    int fd = -1;
};

// One hive: its folder (from the environment, see registry_api.h), its
// tree as last read, and what the file looked like then. Before every
// operation the tree is read again when the file or the lock file's change
// counter differ from what was seen, so a value written by another process
// is seen by the next call here. Callers hold the registry mutex.
class Hive {
public:
    explicit Hive(HiveId id) noexcept : m_id(id) {}

    // Takes the shared lock (when the lock file exists) and brings the tree
    // up to date. Never fails: a hive that cannot be read reads as empty.
    void BeginRead(HiveLock* lock);

    // Creates the folder and the lock file when needed, takes the exclusive
    // lock and brings the tree up to date. Answers ERROR_SUCCESS, the error
    // of a folder or lock file that cannot be made (ERROR_ACCESS_DENIED for
    // a folder the user may not write), ERROR_REGISTRY_CORRUPT when the file
    // could not be read whole (so a damaged hive is never overwritten), or
    // the error that kept the file from being read.
    DWORD BeginWrite(HiveLock* lock);

    // Under the exclusive lock: writes the tree to a new private file in the
    // hive's folder (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600; the machine hive
    // is then made readable by all, as HKEY_LOCAL_MACHINE is), syncs it and
    // renames it over the hive file, then counts the change in the lock
    // file. On failure the tree is dropped, so the next call reads the file
    // again and no unsaved change is ever seen.
    DWORD Commit(const HiveLock& lock);

    KeyNode& Root() noexcept { return m_root; }

    // Makes the next call read the file again (after a change to the tree
    // that could not be completed).
    void Invalidate() noexcept { m_loaded = false; }

    // Forgets the tree and the folder, so the next call reads the
    // environment and the file again (a simulated restart for tests).
    void Drop() noexcept;

    // Folder and file in use (reads the environment on first use).
    const std::string& Folder();
    std::string FilePath();

private:
    DWORD EnsureFolder();
    void Refresh(int lockFd);
    void Load();

    HiveId m_id;
    bool m_folderKnown = false;
    std::string m_folder;
    bool m_loaded = false;
    FileIdentity m_identity;
    uint64_t m_generation = 0;
    DWORD m_loadError = 0;  // 0, ERROR_REGISTRY_CORRUPT or a read error
    KeyNode m_root;
};

// The folder a hive lives in, from the environment: QM_REGISTRY_HKCU_DIR /
// QM_REGISTRY_HKLM_DIR when set, otherwise $XDG_CONFIG_HOME/Vellmarch/registry
// (~/.config when unset or not absolute) for the user hives and
// /var/lib/Vellmarch/registry for the machine hive. Empty when no folder can
// be found (no home folder).
std::string HiveFolderFromEnvironment(HiveId hive);

// ---- Overlay -----------------------------------------------------------------

// What the read-only overlay says about a path under HKEY_LOCAL_MACHINE.
enum class OverlayRole {
    None,      // an ordinary key of the machine hive
    Ancestor,  // a key on the way to an overlay key: exists even when the
               // hive lacks it; values and new sub-keys go to the hive
    Owned,     // the overlay serves this key alone (it exists)
    Refused,   // inside the overlay's part of the tree, but no such key
};

OverlayRole ClassifyMachinePath(const KeyPath& path);

// The values of an Owned key, read fresh from the system files.
void ReadOverlayValues(const KeyPath& path, std::vector<Value>* values);

// Test hook: hides (true) or shows again (false) the Setup key's "BootDir".
void SetOverlayBootDirHiddenForTest(bool hidden) noexcept;

}  // namespace registry
