// The engine's layered configuration store.
//
// A store (CACfgCore) is an ordered list of storages, each bound to one
// place where values live (a registry key, a file, a memory buffer) and
// tagged with flags saying what kind of storage it is and to which layers it
// belongs. Values are read on demand: the first read of a name asks the
// storages in list order and keeps what it finds in the store's value table;
// later reads are served from the table. Writes go into the table and, unless
// deferred, are then saved by every storage, each writing the values whose
// flags match its own. A value has a current and a default value; a current
// value equal to its default is not kept in a storage.
//
// Names are narrow, zero-terminated keys in lower case with underscores; a
// name may carry a sub-key path before its last '\' or '/'.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/runtime/critical_section.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/hash_map.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/typed_array.h"

// Value types.
constexpr uint32_t kCfgTypeBinary = 0;
constexpr uint32_t kCfgTypeUnsigned = 16;  // 4 or 8 bytes, little-endian
constexpr uint32_t kCfgTypeSigned = 17;    // 4 or 8 bytes, little-endian, two's complement
constexpr uint32_t kCfgTypeText = 32;      // narrow text bytes
constexpr uint32_t kCfgTypeWideText = 33;  // UTF-16LE units

// Flags: storage flags, read masks, write flags and the flags kept on a
// value share these bits.
constexpr uint32_t kCfgRegistry = 0x1;
constexpr uint32_t kCfgFile = 0x4;
constexpr uint32_t kCfgMemory = 0x8;
constexpr uint32_t kCfgKindMask = kCfgRegistry | kCfgFile | kCfgMemory;
constexpr uint32_t kCfgPlainAccepted = 0x10;  // file/memory: a plain image is read too
constexpr uint32_t kCfgEncoded = 0x20;        // file/memory: through the encoding layer
constexpr uint32_t kCfgEncodingMask = kCfgPlainAccepted | kCfgEncoded;
constexpr uint32_t kCfgTextForm = 0x40;
constexpr uint32_t kCfgBinaryForm = 0x80;
constexpr uint32_t kCfgFormMask = kCfgTextForm | kCfgBinaryForm;
constexpr uint32_t kCfgLayerMask = 0xFFFF00;
constexpr uint32_t kCfgUserLayer = 0x100;
constexpr uint32_t kCfgMachineLayer = 0x200;
constexpr uint32_t kCfgLoadAtOnce = 0x1000000;    // on adding: load every value now
constexpr uint32_t kCfgCreateFolder = 0x2000000;  // file: create the file's folder before writing
constexpr uint32_t kCfgDefaultValue = 0x4000000;  // on a write: the default value is given
constexpr uint32_t kCfgDeferSave = 0x8000000;     // on a write: do not save now
constexpr uint32_t kCfgChanged = 0x8000000;       // on a value: changed since the last save
constexpr uint32_t kCfgTypeFixed = 0x20000000;    // on a value: its type is fixed

// Every kind, encoding and form bit with the user layer: the mask and write
// flags of the engine settings.
constexpr uint32_t kCfgUserMask = 0x1FF;

// Turns a storage's byte image into its encoded form (direction 0) and back
// (direction 1). Called first with a null output to learn the output length,
// then with an output buffer of that length; a false answer or a length of 0
// is a failure.
class CCfgEncodingLayer {
public:
    virtual bool Transform(uint32_t direction, const void* input, uint32_t inputLength, void* output,
                           uint32_t* outLength) noexcept = 0;

protected:
    ~CCfgEncodingLayer() = default;
};

constexpr uint32_t kCfgEncode = 0;
constexpr uint32_t kCfgDecode = 1;

// Where a storage lives, given when it is added.
struct CfgStorageSpec {
    // Registry: optional view prefix "32:" or "64:", "HKCU" or "HKLM", one
    // separator and the key path. File: the file's full path.
    const char16_t* location = nullptr;
    // Memory storage: the array read from and replaced on saving.
    CTypedArray<>* memoryTarget = nullptr;
    // Memory storage: a caller-owned buffer read from and filled on saving.
    void* fixedBuffer = nullptr;
    uint32_t fixedSize = 0;
    // Registry: a remote computer's name, or null/empty for this one.
    const char* machineName = nullptr;
    CCfgEncodingLayer* encoding = nullptr;
    char separator = '=';
    char lineEnd = '\n';
    char lineEnd2 = '\r';  // 0: none
};

// Key of the value table: the name bytes without the terminator.
struct CfgNameKey {
    const char* bytes;
    uint32_t length;
};

// The exclusive-or of the name's whole 32-bit little-endian words.
struct CfgNameHashRule {
    static uint32_t Hash(const CfgNameKey& key) noexcept;
    static bool Equal(const CfgNameKey& a, const CfgNameKey& b) noexcept;
};

// One value of the table. Every data buffer is two bytes longer than its
// length and those bytes are zero, so text values are always terminated. No
// data is kept as null with length 0.
struct CfgValue {
    char* name;  // terminated copy, the key's bytes
    uint32_t nameLength;
    uint32_t type;
    uint32_t flags;
    uint8_t* defaultData;
    uint32_t defaultLength;
    uint8_t* currentData;
    uint32_t currentLength;
    uint32_t writeSerial;  // table write count when last changed
    uint32_t saveFailed;   // a storage failed to write it in the save running
};

// What a storage sees of one value while it saves: the data stays valid
// until the reader count taken for the walk is given back.
struct CfgValueView {
    CfgValue* record;
    const char* name;
    uint32_t nameLength;
    uint32_t type;
    uint32_t flags;
    const uint8_t* defaultData;
    uint32_t defaultLength;
    const uint8_t* currentData;
    uint32_t currentLength;
};

// The value table of a store: records under one spin lock, a reader count,
// and the data buffers replaced while readers were active, freed when the
// last reader leaves.
class CCfgValueTable {
public:
    CCfgValueTable() noexcept;
    ~CCfgValueTable();
    CCfgValueTable(const CCfgValueTable&) = delete;
    CCfgValueTable& operator=(const CCfgValueTable&) = delete;

    bool IsValid() const noexcept { return m_map.IsValid(); }

    void BeginRead() noexcept;
    void EndRead() noexcept;

    // Writes a value: with kCfgDefaultValue into the default slot (the
    // changed bit cleared), else into the current slot. A current value
    // equal to the one held changes nothing. False for an empty name or when
    // memory runs out. With keepCurrent a record that has a current value
    // keeps it (bulk loads of whole images).
    bool Write(const char* name, uint32_t nameLength, const void* data, uint32_t size, uint32_t type, uint32_t flags,
               bool keepCurrent = false) noexcept;

    // Whether the name has a record, and whether that has current data.
    bool Lookup(const char* name, uint32_t nameLength, bool* hasCurrent) noexcept;

    // The record's current data converted to the type (see ConvertRecord);
    // null with *found false when there is no record. The caller holds a
    // reader count.
    const void* Read(const char* name, uint32_t nameLength, uint32_t type, uint32_t* size, bool* found) noexcept;

    // Walks every record in table order; the callback runs outside the lock
    // with a view of the record, the caller holding a reader count. The
    // callback answers false to stop.
    template <class Visit>
    void ForEach(Visit visit) noexcept
    {
        HashMapPos position = kHashMapStart;
        for (;;) {
            CfgValueView view;
            {
                ScopedSpinLock lock(&m_lock);
                CfgValue* record = m_map.Next(position, nullptr);
                if (record == nullptr) return;
                view = ViewOf(record);
            }
            if (!visit(view)) return;
        }
    }

    // A storage could not write the record: its changed bit survives the
    // save that is running.
    void MarkSaveFailed(CfgValue* record) noexcept;

    // The number of writes so far; a save takes it before the storages run.
    uint32_t WriteSerial() const noexcept { return m_serial.load(); }

    // After a save that started at `serial`: clears the changed bit of every
    // record not written since and not marked as failed.
    void FinishSave(uint32_t serial) noexcept;

private:
    static CfgValueView ViewOf(CfgValue* record) noexcept;
    void ReleaseData(uint8_t* data) noexcept;  // under the lock
    bool ConvertRecordLocked(CfgValue* record, uint32_t type) noexcept;

    SpinLockWord m_lock{0};
    uint32_t m_readers = 0;
    CTHashMap<CfgNameKey, CfgValue, CfgNameHashRule> m_map;
    CADynArray<uint8_t*> m_retired;
    std::atomic<uint32_t> m_serial{0};
};

// Converts typed data (see the store's reading rules). Answers false when
// the conversion is not possible: the data is then as it was. On success
// *outData is a new buffer (or null for no data) when *converted is set,
// else the data is only retyped.
bool CfgConvertData(uint32_t fromType, const uint8_t* data, uint32_t length, uint32_t toType, uint8_t** outData,
                    uint32_t* outLength, bool* converted) noexcept;

// A zero-padded copy of the bytes (length + 2 bytes, the last two zero);
// null for length 0 or when memory runs out (*failed then set).
uint8_t* CfgCopyData(const void* data, uint32_t length, bool* failed) noexcept;

// A storage: its flags and the value table it loads into.
class CACfgStorage {
public:
    CACfgStorage(uint32_t flags, CCfgValueTable* table) noexcept : m_flags(flags), m_table(table) {}

    // Brings the named value (registry) or all values (file, memory) into
    // the table; an empty or null name means all values.
    virtual bool Load(const char* name) noexcept = 0;
    // Writes the values that belong to this storage.
    virtual bool Save() noexcept = 0;
    virtual ~CACfgStorage() = default;

    uint32_t GetFlags() const noexcept { return m_flags.load(); }

protected:
    std::atomic<uint32_t> m_flags;
    CCfgValueTable* m_table;
};

// The abstract store.
class CACfg {
public:
    virtual bool AddStorage(uint32_t flags, const CfgStorageSpec& spec) noexcept = 0;
    virtual void RemoveStorages() noexcept = 0;
    virtual uint32_t GetFlags() noexcept = 0;
    virtual bool GetNoSave() noexcept = 0;
    virtual void SetNoSave(bool noSave) noexcept = 0;
    virtual void BeginRead() noexcept = 0;
    virtual void EndRead() noexcept = 0;
    virtual const void* GetValue(const char* name, uint32_t* size, uint32_t type, uint32_t mask) noexcept = 0;
    virtual bool SetValue(const char* name, const void* data, uint32_t size, uint32_t type,
                          uint32_t flags) noexcept = 0;
    virtual ~CACfg() = default;
};

class CACfgCore final : public CACfg {
public:
    // An empty store; null when memory runs out.
    static CACfgCore* Create() noexcept;
    ~CACfgCore() override;

    CACfgCore(const CACfgCore&) = delete;
    CACfgCore& operator=(const CACfgCore&) = delete;

    // Creates the storage for the kind bits (0x1 registry, else 0x4 file,
    // else 0x8 memory; bits 0-25 kept), loads it at once with 0x1000000 (a
    // failed load destroys it and answers false) and appends it.
    bool AddStorage(uint32_t flags, const CfgStorageSpec& spec) noexcept override;
    void RemoveStorages() noexcept override;
    uint32_t GetFlags() noexcept override { return m_flags.load(); }
    bool GetNoSave() noexcept override { return m_noSave.load(); }
    void SetNoSave(bool noSave) noexcept override { m_noSave.store(noSave); }
    // Bracket every use of data returned by GetValue.
    void BeginRead() noexcept override { m_table.BeginRead(); }
    void EndRead() noexcept override { m_table.EndRead(); }
    // The current data of the name converted to the type, asking the
    // storages the mask selects when the table has none; null when no
    // storage has the value. *size receives the data length.
    const void* GetValue(const char* name, uint32_t* size, uint32_t type, uint32_t mask) noexcept override;
    // Stores the data as the current (or, with 0x4000000, default) value
    // with its type fixed and marked changed, then saves every storage
    // unless the no-save switch is set or the flags have 0x4000000 or
    // 0x8000000. A null or empty name only saves (the flush). False when the
    // value cannot be stored or a storage fails to save; a value that a
    // storage could not write stays marked changed and is written again by
    // the next save.
    bool SetValue(const char* name, const void* data, uint32_t size, uint32_t type, uint32_t flags) noexcept override;

    uint32_t GetStorageCount() const noexcept { return m_storages.Count(); }

private:
    CACfgCore() noexcept = default;
    bool SaveAll() noexcept;

    CADynArray<CACfgStorage*> m_storages;
    std::atomic<uint32_t> m_flags{0};
    std::atomic<bool> m_noSave{false};
    CCfgValueTable m_table;
    CriticalSection m_saveLock;  // one save at a time, in storage order
};

// Whether a read with the mask consults a storage with the flags.
bool CfgMaskConsults(uint32_t mask, uint32_t storageFlags) noexcept;

// Typed helpers; each brackets its read with BeginRead/EndRead.
// Reads type 16; at most 4 bytes into a zeroed word; the default when absent.
uint32_t CfgGetInt(CACfg* store, const char* name, uint32_t defaultValue, uint32_t mask) noexcept;
// Reads type 32; copies at most capacity - 1 bytes and terminates. False
// when absent, empty, or the buffer is null or of capacity 0.
bool CfgGetText(CACfg* store, const char* name, char* buffer, uint32_t capacity, uint32_t mask) noexcept;
// Writes the text's bytes without its terminator as type 32.
bool CfgSetText(CACfg* store, const char* name, const char* text, uint32_t flags) noexcept;
// Writes 4 bytes as type 16.
bool CfgSetInt(CACfg* store, const char* name, uint32_t value, uint32_t flags) noexcept;
