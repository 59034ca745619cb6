#include "engine/objects/product_context.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/objects/cfg_storage_encoding.h"
#include "engine/objects/engine_config.h"
#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/hash_map.h"
#include "engine/runtime/os_info.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "engine/runtime/time_calendar.h"
#include "platform/win32/file_api.h"
#include "platform/win32/maker_name.h"

namespace {

// ---- Tables --------------------------------------------------------------------

struct ProductWords {
    const char* maker;
    const char* product;
    const char* baseName;
};

constexpr ProductWords kAgentWords = {kMakerName, "QuillkeepAgent", "qma"};
constexpr ProductWords kSuiteWords = {kMakerName, "Quillkeep", "qm"};

// Display names by product id, variant and emergency flag.
struct ProductNameRow {
    uint16_t productId;
    uint8_t variant;
    bool emergency;
    const char* name;
};

constexpr ProductNameRow kProductNames[] = {
    {kProductIdMain, 0, false, QM_MAKER_NAME " Quillmend"},
};
constexpr const char* kUnnamedProduct = "Product";

// The registry layers of a product, in store order.
struct RegistryLayerRow {
    const char* root;
    uint32_t locationCode;
    uint32_t storageFlags;
    uint32_t flagsWhenMachineIsUser;
};

constexpr RegistryLayerRow kRegistryLayers[] = {
    {"HKCU", kCfgLocationProductKey, kCfgUserRegistryFlags, kCfgUserRegistryFlags},
    {"HKLM", kCfgLocationProductKey, kCfgMachineRegistryFlags, kCfgUserRegistryFlags},
    {"HKLM", kCfgLocationDefaultKey, kCfgMachineRegistryFlags, kCfgMachineRegistryFlags},
};

constexpr const char* kEmergencyFolder = "C:\\";

// ---- Helpers -------------------------------------------------------------------

const ProductWords* WordsFor(uint16_t productId) noexcept
{
    if (productId == kProductIdAgent) return &kAgentWords;
    if (productId >= 128 && productId <= 159) return &kSuiteWords;
    return nullptr;
}

constexpr uint32_t kPathUnits = 600;
constexpr uint32_t kModulePathUnits = 512;

// ASCII or ANSI narrow text into a terminated UTF-16 buffer.
bool Widen(const char* text, char16_t* target, uint32_t capacity) noexcept
{
    const int32_t units = NarrowToWide(text, -1, target, int32_t(capacity), kCodePageAnsi);
    return units > 0;
}

SProductInfo DefaultIdentity() noexcept
{
    SProductInfo info{};
    info.buildDate = uint32_t(ParseBuildDate(kDefaultBuildDateText));
    info.flags = kProductX64;
    info.variant = 0;
    info.productId = kProductIdDefault;
    return info;
}

// The program folder for the portable marker: the test folder when one is
// set (under the context lock), else the program file's path cut after its
// last separator.
char16_t g_programFolderForTest[kModulePathUnits];
bool g_programFolderOverridden = false;

bool ProgramFolder(char16_t* folder, uint32_t capacity) noexcept
{
    if (g_programFolderOverridden) {
        if (g_programFolderForTest[0] == 0) return false;
        CopyWideStringN(folder, g_programFolderForTest, capacity);
        return true;
    }
    const DWORD units = GetModuleFileNameW(nullptr, folder, capacity < kModulePathUnits ? capacity : kModulePathUnits);
    if (units == 0 || units >= kModulePathUnits || units >= capacity) return false;
    int64_t cut = -1;
    for (DWORD i = 0; i < units; ++i) {
        if (folder[i] == u'\\' || folder[i] == u'/') cut = i;
    }
    if (cut < 0) return false;
    folder[cut + 1] = 0;
    return true;
}

// Destroys a store that is not wanted without letting it save.
void DiscardStore(CACfgCore* store) noexcept
{
    if (store == nullptr) return;
    store->SetNoSave(true);
    delete store;
}

// The portable store: the marker beside the program, accepted unless its
// "winpe" value is set.
CACfgCore* OpenPortableStore(const char16_t* folder, uint32_t productCode, uint16_t productId) noexcept
{
    char name[64];
    if (GetConfigLocation(kCfgLocationPortable, productCode, productId, name, sizeof name) == 0) return nullptr;
    char16_t path[kPathUnits];
    CopyWideStringN(path, folder, kPathUnits);
    const uint32_t used = SafeWideLength(path);
    if (!Widen(name, path + used, kPathUnits - used)) return nullptr;

    CACfgCore* store = CACfgCore::Create();
    if (store == nullptr) return nullptr;
    CfgStorageSpec spec;
    spec.location = path;
    spec.encoding = GetCfgFileEncoding();
    if (!store->AddStorage(kCfgPortableMarkerFlags, spec) || CfgGetInt(store, "winpe", 0, kCfgUserMask) != 0) {
        DiscardStore(store);
        return nullptr;
    }
    return store;
}

// ---- Display-name cache --------------------------------------------------------

struct ProductNameKey {
    uint32_t kind;
    uint32_t buildDate;
    uint32_t flags;
    uint32_t variant;
    uint32_t productId;
};

struct ProductNameKeyRule {
    static uint32_t Hash(const ProductNameKey& key) noexcept
    {
        return key.kind ^ key.buildDate ^ key.flags ^ (key.variant << 16) ^ key.productId;
    }
    static bool Equal(const ProductNameKey& a, const ProductNameKey& b) noexcept
    {
        return a.kind == b.kind && a.buildDate == b.buildDate && a.flags == b.flags && a.variant == b.variant &&
               a.productId == b.productId;
    }
};

class ProductNameCache {
public:
    ProductNameCache() noexcept : m_names(117, 10) {}
    ~ProductNameCache()
    {
        HashMapPos position = kHashMapStart;
        while (char16_t** text = m_names.Next(position, nullptr)) std::free(*text);
    }

    const char16_t* Get(const SProductRecord* record) noexcept
    {
        const ProductNameKey key{record->kind, record->info.buildDate, record->info.flags, record->info.variant,
                                 record->info.productId};
        {
            ScopedSpinLock lock(&m_lock);
            if (char16_t** text = m_names.Find(key)) return *text;
        }
        char narrow[256];
        if (!FormatProductName(record, narrow, sizeof narrow)) return u"";
        char16_t* wide = NarrowToNewWide(narrow, -1, kCodePageAnsi);
        if (wide == nullptr) return u"";
        ScopedSpinLock lock(&m_lock);
        if (char16_t** text = m_names.Find(key)) {
            std::free(wide);  // another thread was first
            return *text;
        }
        if (m_names.Set(key, wide) == nullptr) {
            std::free(wide);
            return u"";
        }
        return wide;
    }

private:
    SpinLockWord m_lock{0};
    CTHashMap<ProductNameKey, char16_t*, ProductNameKeyRule> m_names;
};

}  // namespace

// ---- Product code --------------------------------------------------------------

uint16_t PackProductCode(uint32_t productFlags, uint8_t variant) noexcept
{
    return uint16_t(variant | ((productFlags & kProductCd) != 0 ? 0x400 : 0));
}

void UnpackProductCode(uint16_t code, bool* cd, uint8_t* variant) noexcept
{
    if (cd != nullptr) *cd = (code & 0x400) != 0;
    if (variant != nullptr) *variant = uint8_t(code & 0xFF);
}

// ---- Context -------------------------------------------------------------------

ProductContext::ProductContext() noexcept : info(DefaultIdentity())
{
    productCode.store(PackProductCode(info.flags, info.variant));
    productId.store(info.productId);
}

ProductContext::~ProductContext()
{
    delete settings.exchange(nullptr);
    delete store.exchange(nullptr);
}

CACfgCore* ProductContext::OpenStore() noexcept
{
    ScopedCriticalSectionLock guard(lock);
    if (storeOpened) return store.load();
    storeOpened = true;

    const uint32_t code = productCode.load();
    const uint16_t id = productId.load();
    CACfgCore* opened = nullptr;
    char16_t folder[kModulePathUnits];
    if (ProgramFolder(folder, kModulePathUnits) && (info.flags & kProductEmergency) == 0) {
        const SOsInfo& os = GetOsInfo();
        // A pre-installation environment runs from a medium on which a
        // marker would be anyone's: it is not looked for there.
        const bool preInstallation = os.isNT != 0 && os.noSetupBootDir != 0;
        if (!preInstallation) {
            opened = OpenPortableStore(folder, code, id);
            if (opened != nullptr) info.flags |= kProductPortable;
        }
    }
    if (opened == nullptr) {
        uint32_t storeFlags = 0;
        if ((info.flags & kProductEmergency) != 0) storeFlags |= kCfgStoreFile;
        if (id == kProductIdAgent) storeFlags |= kCfgStoreMachineIsUser;
        opened = OpenConfigStore(code, id, storeFlags);
    }
    if (opened != nullptr && (info.flags & (kProductReadOnlyConfig | kProductEmergency | kProductPortable)) != 0)
        opened->SetNoSave(true);
    store.store(opened);
    return opened;
}

void ProductContext::Reset() noexcept
{
    ScopedCriticalSectionLock guard(lock);
    delete settings.exchange(nullptr);
    delete store.exchange(nullptr);
    storeOpened = false;
    info = DefaultIdentity();
    productCode.store(PackProductCode(info.flags, info.variant));
    productId.store(info.productId);
}

ProductContext& GetProductContext() noexcept
{
    static ProductContext context;
    return context;
}

SProductInfo GetProductInfo() noexcept
{
    ProductContext& context = GetProductContext();
    ScopedCriticalSectionLock guard(context.lock);
    return context.info;
}

uint16_t GetProductId() noexcept { return GetProductInfo().productId; }

uint32_t GetProductFlags() noexcept { return GetProductInfo().flags; }

uint32_t GetBuildDate() noexcept { return GetProductInfo().buildDate; }

bool SetProductInfo(uint32_t buildDate, uint32_t flags, uint8_t variant, uint16_t productId) noexcept
{
    ProductContext& context = GetProductContext();
    ScopedCriticalSectionLock guard(context.lock);
    if (context.storeOpened) return false;
    context.info.buildDate = buildDate;
    context.info.flags = flags;
    context.info.variant = variant;
    context.info.productId = productId;
    context.productCode.store(PackProductCode(flags, variant));
    context.productId.store(productId);
    return true;
}

CACfgCore* GetConfigCore() noexcept { return GetProductContext().OpenStore(); }

// ---- Locations -----------------------------------------------------------------

uint32_t GetConfigLocation(uint32_t code, uint32_t productCode, uint16_t productId, char* buffer,
                           uint32_t capacity) noexcept
{
    const ProductWords* words = WordsFor(productId);
    if (words == nullptr || buffer == nullptr || capacity == 0) return 0;
    char text[300];
    int length = -1;
    switch (code) {
    case kCfgLocationProductKey:
        length = SnprintfA(text, sizeof text, "SOFTWARE\\%s\\%s\\%.4X%.4X", words->maker, words->product, productCode,
                           uint32_t(productId));
        break;
    case kCfgLocationDefaultKey:
        length = SnprintfA(text, sizeof text, "SOFTWARE\\%s\\%s\\Default", words->maker, words->product);
        break;
    case kCfgLocationFileName:
        length = SnprintfA(text, sizeof text, "%s.cfg", words->baseName);
        break;
    case kCfgLocationPortable:
        length = SnprintfA(text, sizeof text, "oportable.rec");
        break;
    default:
        return 0;
    }
    if (length <= 0 || size_t(length) >= sizeof text) return 0;
    SafeStrCopyN(buffer, text, capacity);
    return uint32_t(length);
}

CACfgCore* OpenConfigStore(uint32_t productCode, uint16_t productId, uint32_t storeFlags) noexcept
{
    CACfgCore* store = CACfgCore::Create();
    if (store == nullptr) return nullptr;
    char narrow[kPathUnits];
    char16_t location[kPathUnits];
    if ((storeFlags & kCfgStoreFile) == 0) {
        for (const RegistryLayerRow& row : kRegistryLayers) {
            char path[300];
            if (GetConfigLocation(row.locationCode, productCode, productId, path, sizeof path) == 0) continue;
            SnprintfA(narrow, sizeof narrow, "32:%s\\%s", row.root, path);
            if (!Widen(narrow, location, kPathUnits)) continue;
            CfgStorageSpec spec;
            spec.location = location;
            store->AddStorage(
                (storeFlags & kCfgStoreMachineIsUser) != 0 ? row.flagsWhenMachineIsUser : row.storageFlags, spec);
        }
    } else {
        char name[64];
        if (GetConfigLocation(kCfgLocationFileName, productCode, productId, name, sizeof name) != 0) {
            SnprintfA(narrow, sizeof narrow, "%s%s", kEmergencyFolder, name);
            if (Widen(narrow, location, kPathUnits)) {
                CfgStorageSpec spec;
                spec.location = location;
                spec.encoding = GetCfgFileEncoding();
                store->AddStorage(kCfgEmergencyFileFlags, spec);
            }
        }
    }
    if ((store->GetFlags() & kCfgUserLayer) == 0) {
        DiscardStore(store);
        return nullptr;
    }
    return store;
}

// ---- Display names -------------------------------------------------------------

bool FormatProductName(const SProductRecord* record, char* buffer, uint32_t capacity) noexcept
{
    if (record == nullptr || buffer == nullptr || capacity == 0) return false;
    const char* name = kUnnamedProduct;
    if (record->kind == kProductRecordKind) {
        const bool emergency = (record->info.flags & kProductEmergency) != 0;
        for (const ProductNameRow& row : kProductNames) {
            if (row.productId == record->info.productId && row.variant == record->info.variant &&
                row.emergency == emergency) {
                name = row.name;
                break;
            }
        }
    }
    SafeStrCopyN(buffer, name, capacity);
    return true;
}

const char16_t* GetProductName(const SProductRecord* record) noexcept
{
    if (record == nullptr) return u"";
    static ProductNameCache cache;
    return cache.Get(record);
}

// ---- Test hooks ----------------------------------------------------------------

void SetProgramFolderForTest(const char16_t* folder) noexcept
{
    ProductContext& context = GetProductContext();
    ScopedCriticalSectionLock guard(context.lock);
    g_programFolderOverridden = folder != nullptr;
    g_programFolderForTest[0] = 0;
    if (folder != nullptr) CopyWideStringN(g_programFolderForTest, folder, kModulePathUnits);
}

void ResetProductContextForTest() noexcept { GetProductContext().Reset(); }
