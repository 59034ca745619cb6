// The product the engine serves: its identity (SProductInfo), the product
// code derived from it, the names and places of its configuration, and the
// process-wide product context that owns the configuration store and the
// engine settings.
//
// The identity may change until the store is opened by the first
// GetConfigCore or GetEngineConfig; it is fixed from then on. Opening looks
// for the portable marker beside the program first (never for the
// emergency variant or in a pre-installation environment), else opens the
// registry layers of the product (or the emergency file).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/objects/cfg_core.h"
#include "engine/runtime/critical_section.h"

struct SProductInfo {
    uint32_t buildDate;  // seconds since 1970 (ParseBuildDate)
    uint32_t flags;      // kProduct...
    uint8_t variant;
    uint16_t productId;
};

// Product flags.
constexpr uint32_t kProductCd = 0x1;              // runs from a CD; adds 0x400 to the product code
constexpr uint32_t kProductReadOnlyConfig = 0x2;  // the store never saves
constexpr uint32_t kProductEmergency = 0x4;       // configuration in a file on drive C:, never saved
constexpr uint32_t kProductPortable = 0x8;        // the portable marker was accepted; never saved
constexpr uint32_t kProductPlatformMask = 0x600;
constexpr uint32_t kProductX64 = 0x200;
constexpr uint32_t kProductPpc = 0x400;
constexpr uint32_t kProductPpc64 = 0x600;
constexpr uint32_t kProductQtUi = 0x800;
constexpr uint32_t kProductCommandLine = 0x1000;

// Product ids and the main program's identity.
constexpr uint16_t kProductIdDefault = 128;
constexpr uint16_t kProductIdAgent = 133;
constexpr uint16_t kProductIdMain = 138;
constexpr const char* kDefaultBuildDateText = "Nov  7 2012";

// Configuration location codes.
constexpr uint32_t kCfgLocationProductKey = 1;  // "SOFTWARE\%s\%s\%.4X%.4X"
constexpr uint32_t kCfgLocationDefaultKey = 2;  // "SOFTWARE\%s\%s\Default"
constexpr uint32_t kCfgLocationFileName = 17;   // "%s.cfg"
constexpr uint32_t kCfgLocationPortable = 20;   // "oportable.rec"

// Store flags of OpenConfigStore.
constexpr uint32_t kCfgStoreFile = 0x1;            // the emergency file instead of the registry
constexpr uint32_t kCfgStoreMachineIsUser = 0x20;  // the product's machine key serves as a user layer

// Storage flags of the product's storages.
constexpr uint32_t kCfgUserRegistryFlags = kCfgRegistry | kCfgUserLayer;        // 0x101
constexpr uint32_t kCfgMachineRegistryFlags = kCfgRegistry | kCfgMachineLayer;  // 0x201
constexpr uint32_t kCfgEmergencyFileFlags = 0x174;
constexpr uint32_t kCfgPortableMarkerFlags = 0x1000064;

// The product code: the variant in bits 0-7, plus 0x400 for a CD.
uint16_t PackProductCode(uint32_t productFlags, uint8_t variant) noexcept;
void UnpackProductCode(uint16_t code, bool* cd, uint8_t* variant) noexcept;

class CRConfigOverAbsCfg;

// One per process, created on first use with the defaults (build date of
// "Nov  7 2012", flags 0x200, variant 0, product id 128), destroyed at exit:
// first the settings, then the store (which saves once more unless it may
// not save).
class ProductContext {
public:
    ProductContext() noexcept;
    ~ProductContext();
    ProductContext(const ProductContext&) = delete;
    ProductContext& operator=(const ProductContext&) = delete;

    std::atomic<uint32_t> productCode{0};
    std::atomic<uint16_t> productId{kProductIdDefault};
    SProductInfo info;  // under `lock`
    std::atomic<CACfgCore*> store{nullptr};
    std::atomic<CRConfigOverAbsCfg*> settings{nullptr};

    // Guards the identity, the opening of the store and the creation of the
    // settings object.
    CriticalSection lock;
    bool storeOpened = false;  // under `lock`; the store is opened once, even when that failed

    // Opens the store when that was not tried yet; answers the store.
    CACfgCore* OpenStore() noexcept;
    // Destroys the settings and the store and restores the defaults.
    void Reset() noexcept;
};

ProductContext& GetProductContext() noexcept;

// A copy of the identity.
SProductInfo GetProductInfo() noexcept;
uint16_t GetProductId() noexcept;
uint32_t GetProductFlags() noexcept;
uint32_t GetBuildDate() noexcept;

// Replaces the identity and recomputes the product code; false, changing
// nothing, once the store is open.
bool SetProductInfo(uint32_t buildDate, uint32_t flags, uint8_t variant, uint16_t productId) noexcept;

// The product's store, opened on first use; null when it cannot be opened.
CACfgCore* GetConfigCore() noexcept;

// Writes the location of the code for the product into the narrow buffer,
// cut to its capacity and terminated; answers the length of the whole
// location (nonzero), or 0 when the code or the product id has no location
// or the buffer is null or of capacity 0.
uint32_t GetConfigLocation(uint32_t code, uint32_t productCode, uint16_t productId, char* buffer,
                           uint32_t capacity) noexcept;

// A new store with the product's storages: the registry layers (user key
// under HKCU, machine key and default key under HKLM, all in the 32-bit
// view) or, with kCfgStoreFile, the emergency file "C:\<base>.cfg". Null
// when memory runs out or no user-layer storage could be added.
CACfgCore* OpenConfigStore(uint32_t productCode, uint16_t productId, uint32_t storeFlags) noexcept;

// A product record: a kind (1 for a product) and the identity.
struct SProductRecord {
    uint32_t kind;
    SProductInfo info;
};
constexpr uint32_t kProductRecordKind = 1;

// The narrow display name of the product ("Product" for one without an
// entry), cut to the capacity. False for a null record or buffer or a
// capacity of 0.
bool FormatProductName(const SProductRecord* record, char* buffer, uint32_t capacity) noexcept;

// The UTF-16 display name, cached for the life of the process; an empty
// text when the copy cannot be made.
const char16_t* GetProductName(const SProductRecord* record) noexcept;

// Test hooks. The folder the portable marker is looked for in, instead of
// the program's own folder (null: the program's folder again); it should end
// with a separator.
void SetProgramFolderForTest(const char16_t* folder) noexcept;
// Destroys the settings and the store (which saves unless it may not) and
// restores the default identity, as a new process would start.
void ResetProductContextForTest() noexcept;
