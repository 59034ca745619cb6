#include "engine/objects/engine_config.h"

#include <cstring>
#include <new>

#include "engine/objects/product_context.h"
#include "engine/runtime/io_status.h"

namespace {

// Writes of the settings: every key belongs to the user layer only.
constexpr uint32_t kDefaultsWriteFlags = kCfgDefaultValue | kCfgUserMask;  // 0x40001FF
constexpr uint32_t kSaveWriteFlags = kCfgDeferSave | kCfgUserMask;         // 0x80001FF

uint32_t TypeOf(ConfigKeyKind kind) noexcept
{
    switch (kind) {
    case ConfigKeyKind::Integer:
        return kCfgTypeUnsigned;
    case ConfigKeyKind::Text:
        return kCfgTypeText;
    default:
        return kCfgTypeBinary;
    }
}

}  // namespace

// ---- CRConfig ------------------------------------------------------------------

CRConfig::CRConfig() noexcept
{
    for (uint32_t i = 0; i < kEngineConfigKeyCount; ++i) {
        const ConfigKeyRow& row = kEngineConfigKeys[i];
        if (row.kind == ConfigKeyKind::Integer) (this->*row.field).store(row.defaultValue);
    }
    volumeLockSwitches.store(0);
    partitionScanSwitch.store(0);
    flushSwitch.store(0);
    std::memset(m_langIds, 0, sizeof m_langIds);
    std::memset(m_selectedLangId, 0, sizeof m_selectedLangId);
    std::memset(m_mainBadSecPattern, 0, sizeof m_mainBadSecPattern);
    std::memset(m_fileRecBadSecPattern, 0, sizeof m_fileRecBadSecPattern);
    std::memset(m_raHash, 0, sizeof m_raHash);
    std::memset(m_raHash2, 0, sizeof m_raHash2);
}

uint8_t* CRConfig::BlobStorage(ConfigBlob which, uint32_t* capacity, uint32_t** length) noexcept
{
    const uint32_t* constLength = nullptr;
    const uint8_t* bytes = static_cast<const CRConfig*>(this)->BlobStorage(which, capacity, &constLength);
    *length = const_cast<uint32_t*>(constLength);
    return const_cast<uint8_t*>(bytes);
}

const uint8_t* CRConfig::BlobStorage(ConfigBlob which, uint32_t* capacity, const uint32_t** length) const noexcept
{
    switch (which) {
    case ConfigBlob::LangIds:
        *capacity = kConfigTextCapacity - 1;
        *length = &m_langIdsLength;
        return reinterpret_cast<const uint8_t*>(m_langIds);
    case ConfigBlob::SelectedLangId:
        *capacity = kConfigTextCapacity - 1;
        *length = &m_selectedLangIdLength;
        return reinterpret_cast<const uint8_t*>(m_selectedLangId);
    case ConfigBlob::MainBadSecPattern:
        *capacity = kConfigPatternCapacity;
        *length = &m_mainBadSecPatternLength;
        return m_mainBadSecPattern;
    case ConfigBlob::FileRecBadSecPattern:
        *capacity = kConfigPatternCapacity;
        *length = &m_fileRecBadSecPatternLength;
        return m_fileRecBadSecPattern;
    case ConfigBlob::RaHash:
        *capacity = kConfigHashSize;
        *length = nullptr;
        return m_raHash;
    case ConfigBlob::RaHash2:
        *capacity = kConfigHashSize;
        *length = nullptr;
        return m_raHash2;
    }
    *capacity = 0;
    *length = nullptr;
    return nullptr;
}

uint32_t CRConfig::GetBlob(ConfigBlob which, void* buffer, uint32_t capacity) const noexcept
{
    uint32_t room = 0;
    const uint32_t* lengthField = nullptr;
    const uint8_t* bytes = BlobStorage(which, &room, &lengthField);
    if (bytes == nullptr) return 0;
    const bool isText = which == ConfigBlob::LangIds || which == ConfigBlob::SelectedLangId;
    ScopedSpinLock lock(&m_blobLock);
    const uint32_t length = lengthField != nullptr ? *lengthField : room;
    if (buffer != nullptr && capacity != 0) {
        auto* out = static_cast<uint8_t*>(buffer);
        const uint32_t limit = isText ? capacity - 1 : capacity;
        const uint32_t n = length < limit ? length : limit;
        std::memcpy(out, bytes, n);
        if (isText) out[n] = 0;
    }
    return length;
}

bool CRConfig::SetBlob(ConfigBlob which, const void* data, uint32_t length) noexcept
{
    uint32_t room = 0;
    uint32_t* lengthField = nullptr;
    uint8_t* bytes = BlobStorage(which, &room, &lengthField);
    if (bytes == nullptr || (data == nullptr && length != 0) || length > room ||
        (lengthField == nullptr && length != room))
        return false;
    {
        ScopedSpinLock lock(&m_blobLock);
        if (length != 0) std::memmove(bytes, data, length);
        if (lengthField != nullptr) {
            // Texts stay terminated; the bytes after a pattern are not used.
            if (which == ConfigBlob::LangIds || which == ConfigBlob::SelectedLangId) bytes[length] = 0;
            *lengthField = length;
        }
    }
    // The drives fill unreadable sectors with the main pattern: it reaches
    // them whenever it is loaded or set.
    if (which == ConfigBlob::MainBadSecPattern) {
        uint8_t copy[kConfigPatternCapacity];
        const uint32_t n = GetBlob(which, copy, sizeof copy);
        SetBadSectorPattern(n != 0 ? copy : nullptr, n);
    }
    return true;
}

uint32_t CRConfig::CopyBlob(ConfigBlob which, uint8_t* buffer) const noexcept
{
    uint32_t room = 0;
    const uint32_t* lengthField = nullptr;
    const uint8_t* bytes = BlobStorage(which, &room, &lengthField);
    if (bytes == nullptr) return 0;
    ScopedSpinLock lock(&m_blobLock);
    const uint32_t length = lengthField != nullptr ? *lengthField : room;
    std::memcpy(buffer, bytes, length);
    return length;
}

// ---- CRConfigOverAbsCfg --------------------------------------------------------

CRConfigOverAbsCfg::CRConfigOverAbsCfg(CACfgCore* store) noexcept : m_store(store)
{
    if (m_store == nullptr) return;
    WriteAll(true);
    Load();
}

bool CRConfigOverAbsCfg::Save() noexcept
{
    if (m_store == nullptr) return false;
    return WriteAll(false);
}

bool CRConfigOverAbsCfg::WriteAll(bool defaults) noexcept
{
    if (m_store == nullptr) return false;
    const uint32_t flags = defaults ? kDefaultsWriteFlags : kSaveWriteFlags;
    const uint32_t flushFlags = flags & ~kCfgDeferSave;
    uint8_t bytes[kConfigTextCapacity];
    for (uint32_t i = 0; i < kEngineConfigKeyCount; ++i) {
        const ConfigKeyRow& row = kEngineConfigKeys[i];
        uint32_t size = 0;
        if (row.kind == ConfigKeyKind::Integer) {
            const uint32_t value = (this->*row.field).load();
            for (int b = 0; b < 4; ++b) bytes[b] = uint8_t(value >> (8 * b));
            size = 4;
        } else {
            size = CopyBlob(row.blob, bytes);
        }
        if (!m_store->SetValue(row.key, bytes, size, TypeOf(row.kind), flags)) {
            // What was written before this key still reaches the store.
            m_store->SetValue(nullptr, nullptr, 0, 0, flushFlags);
            return false;
        }
    }
    // The flush saves the storages (unless the store may not save); its
    // answer is the answer, so a storage that failed is reported.
    return m_store->SetValue(nullptr, nullptr, 0, 0, flushFlags);
}

void CRConfigOverAbsCfg::Load() noexcept
{
    if (m_store == nullptr) return;
    m_store->BeginRead();
    for (uint32_t i = 0; i < kEngineConfigKeyCount; ++i) {
        const ConfigKeyRow& row = kEngineConfigKeys[i];
        if (row.kind == ConfigKeyKind::Integer) {
            std::atomic<uint32_t>& field = this->*row.field;
            field.store(CfgGetInt(m_store, row.key, field.load(), kCfgUserMask));
            continue;
        }
        uint32_t size = 0;
        const void* data = m_store->GetValue(row.key, &size, TypeOf(row.kind), kCfgUserMask);
        switch (row.kind) {
        case ConfigKeyKind::Text:
            if (data != nullptr) {
                // At most 1023 bytes; a terminator kept with the value ends
                // the text there.
                uint32_t n = size < kConfigTextCapacity - 1 ? size : kConfigTextCapacity - 1;
                const void* end = std::memchr(data, 0, n);
                if (end != nullptr) n = uint32_t(static_cast<const uint8_t*>(end) - static_cast<const uint8_t*>(data));
                SetBlob(row.blob, data, n);
            }
            break;
        case ConfigKeyKind::Pattern:
            if (data != nullptr) SetBlob(row.blob, data, size < kConfigPatternCapacity ? size : kConfigPatternCapacity);
            break;
        case ConfigKeyKind::Hash:
            if (data != nullptr && size == kConfigHashSize) {
                SetBlob(row.blob, data, kConfigHashSize);
            } else if (row.blob == ConfigBlob::RaHash2) {
                uint8_t first[kConfigHashSize];
                CopyBlob(ConfigBlob::RaHash, first);
                SetBlob(ConfigBlob::RaHash2, first, kConfigHashSize);
            }
            break;
        default:
            break;
        }
    }
    m_store->EndRead();
}

// ---- Process-wide settings -----------------------------------------------------

CRConfig* GetEngineConfig() noexcept
{
    ProductContext& context = GetProductContext();
    if (CRConfigOverAbsCfg* settings = context.settings.load()) return settings;
    ScopedCriticalSectionLock guard(context.lock);
    if (CRConfigOverAbsCfg* settings = context.settings.load()) return settings;
    CACfgCore* store = context.OpenStore();
    auto* settings = new (std::nothrow) CRConfigOverAbsCfg(store);
    context.settings.store(settings);
    return settings;
}
