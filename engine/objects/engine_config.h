// The engine's settings: one record of every engine setting, filled with
// built-in defaults, loaded from the product's configuration store and saved
// back to it on request. One per process, reached through GetEngineConfig.
//
// The settings are read from and written to the user layer only (mask
// 0x1FF). A value equal to its built-in default is not kept in the store.
//
// Integer settings are atomic: any thread reads them while the user
// interface or the start-up thread changes them. The texts, patterns and
// hashes are reached through GetBlob/SetBlob under the record's own lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/objects/cfg_core.h"
#include "engine/runtime/spin_lock.h"

// The settings that are not single integers.
enum class ConfigBlob : uint8_t {
    LangIds,               // narrow text, up to 1023 bytes
    SelectedLangId,        // narrow text, up to 1023 bytes
    MainBadSecPattern,     // bytes standing in for unreadable sectors, up to 256
    FileRecBadSecPattern,  // the same for recovered files
    RaHash,                // exactly 40 bytes
    RaHash2,               // exactly 40 bytes
};

constexpr uint32_t kConfigTextCapacity = 1024;
constexpr uint32_t kConfigPatternCapacity = 256;
constexpr uint32_t kConfigHashSize = 40;

class CRConfig {
public:
    // Writes every setting to the store and saves it. False when there is
    // no store, a value cannot be stored, or the store fails to save.
    virtual bool Save() noexcept = 0;

    // Copies a text, pattern or hash into the buffer: texts terminated and
    // cut to capacity - 1, the others cut to the capacity. Answers the
    // setting's length (without a terminator).
    uint32_t GetBlob(ConfigBlob which, void* buffer, uint32_t capacity) const noexcept;
    // Replaces a text, pattern or hash. False, changing nothing, for a text
    // above 1023 bytes, a pattern above 256 bytes, a hash not of 40 bytes,
    // or null data with a length.
    bool SetBlob(ConfigBlob which, const void* data, uint32_t length) noexcept;

    std::atomic<uint32_t> ioTries;             // "io_tries"
    std::atomic<uint32_t> enumAllLogDrives;    // "enum_all_log_drives"
    std::atomic<uint32_t> preZeroAllRead;      // "pre_zero_all_read"
    std::atomic<uint32_t> enableReset;         // "enable_reset"
    std::atomic<uint32_t> disableScsi;         // "disable_scsi"
    std::atomic<uint32_t> disableIdeExt;       // "disable_ide_ext"
    std::atomic<uint32_t> volumeLockSwitches;  // run-time only
    std::atomic<uint32_t> win9xIos;            // "win9x_ios"
    std::atomic<uint32_t> win9xIosScsi;        // "win9x_ios_scsi"
    std::atomic<uint32_t> win9xIosZeroExt;     // "win9x_ios_zero_ext"
    std::atomic<uint32_t> win9xI13;            // "win9x_i13"
    std::atomic<uint32_t> win9xOldApi;         // "win9x_old_api"
    std::atomic<uint32_t> win9xExtApi;         // "win9x_ext_api"
    std::atomic<uint32_t> dmraidMode;          // "dmraid_mode"
    std::atomic<uint32_t> snapshotDisableDrv;  // "snapshot_disable_drv"
    std::atomic<uint32_t> snapshotDisableSys;  // "snapshot_disable_sys"
    std::atomic<uint32_t> maxBasicPartitions;  // "max_basic_partitions"
    std::atomic<uint8_t> partitionScanSwitch;  // run-time only
    std::atomic<uint32_t> fatSkipDottedNames;  // "fat_skip_dotted_names"
    std::atomic<uint32_t> fsDisableFeatures;   // "fs_disable_features"
    std::atomic<uint32_t> hfsCharset;          // "hfs_charset"
    std::atomic<uint32_t> unixCharset;         // "unix_charset"
    std::atomic<uint32_t> dbgfsZeroFiles;      // "dbgfs_zero_files"
    std::atomic<uint32_t> tcpIpPort;           // "tcp_ip_port"
    std::atomic<uint32_t> tcpIpPort2;          // "tcp_ip_port2"
    std::atomic<uint32_t> enabledProtos;       // "enabled_protos"
    std::atomic<uint32_t> enabledIp;           // "enabled_ip"
    std::atomic<uint32_t> enabledMask;         // "enabled_mask"
    std::atomic<uint32_t> memoryLimit;         // "memory_limit"
    std::atomic<uint16_t> flushSwitch;         // run-time only

protected:
    // Every setting at its built-in default.
    CRConfig() noexcept;
    ~CRConfig() = default;

    // Snapshot of a blob for writing it to the store.
    uint32_t CopyBlob(ConfigBlob which, uint8_t* buffer) const noexcept;

private:
    // The blob's bytes, its capacity and its length field (null for the
    // hashes, which always hold 40 bytes).
    uint8_t* BlobStorage(ConfigBlob which, uint32_t* capacity, uint32_t** length) noexcept;
    const uint8_t* BlobStorage(ConfigBlob which, uint32_t* capacity, const uint32_t** length) const noexcept;

    mutable SpinLockWord m_blobLock{0};
    char m_langIds[kConfigTextCapacity];
    char m_selectedLangId[kConfigTextCapacity];
    uint32_t m_langIdsLength = 0;
    uint32_t m_selectedLangIdLength = 0;
    uint8_t m_mainBadSecPattern[kConfigPatternCapacity];
    uint32_t m_mainBadSecPatternLength = 0;
    uint8_t m_fileRecBadSecPattern[kConfigPatternCapacity];
    uint32_t m_fileRecBadSecPatternLength = 0;
    uint8_t m_raHash[kConfigHashSize];
    uint8_t m_raHash2[kConfigHashSize];
};

// The settings bound to a store (not owned; the product context owns both).
class CRConfigOverAbsCfg final : public CRConfig {
public:
    // Fills the defaults, records them in the store as default values, then
    // loads every key the store has. With a null store the defaults stay and
    // Save answers false.
    explicit CRConfigOverAbsCfg(CACfgCore* store) noexcept;
    ~CRConfigOverAbsCfg() = default;

    bool Save() noexcept override;
    // Reads every key from the store; absent keys (and hashes of the wrong
    // size) keep their fields.
    void Load() noexcept;

    CACfgCore* GetStore() const noexcept { return m_store; }

private:
    // Writes every key, as defaults (not saved) or as current values (saved
    // at the end). A failed write stops at that key; what was written before
    // it is still saved.
    bool WriteAll(bool defaults) noexcept;

    CACfgCore* m_store;
};

// How a key is kept.
enum class ConfigKeyKind : uint8_t { Integer, Text, Pattern, Hash };

struct ConfigKeyRow {
    const char* key;
    ConfigKeyKind kind;
    std::atomic<uint32_t> CRConfig::*field;  // integer keys
    ConfigBlob blob;                         // the other keys
    uint32_t defaultValue;                   // integer keys
};

// Every key in the order it is read and written.
extern const ConfigKeyRow kEngineConfigKeys[];
extern const uint32_t kEngineConfigKeyCount;

// The process-wide settings: opens the product's store when needed and
// creates the settings over it on first use. Null only when memory runs out.
CRConfig* GetEngineConfig() noexcept;
