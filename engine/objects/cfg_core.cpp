#include "engine/objects/cfg_core.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "engine/objects/cfg_storage_files.h"
#include "engine/objects/cfg_storage_reg.h"
#include "engine/runtime/base64.h"
#include "engine/runtime/text_conversion.h"

namespace {

// The value table is sized for 117 names, its records allocated ten at a
// time.
constexpr uint32_t kTableSize = 117;
constexpr uint32_t kTableNodesPerBlock = 10;

// Bits a write through SetValue keeps from its caller's flags; the type is
// then fixed and the value marked changed.
constexpr uint32_t kSetValueKeptFlags = 0x1CFFFFFF;
constexpr uint32_t kSetValueAddedFlags = kCfgTypeFixed | kCfgChanged;

// Bits of the flags a storage keeps when it is added.
constexpr uint32_t kStorageKeptFlags = 0x3FFFFFF;

bool SameData(const uint8_t* a, uint32_t aLength, const void* b, uint32_t bLength) noexcept
{
    return aLength == bLength && (aLength == 0 || std::memcmp(a, b, aLength) == 0);
}

void PutLittleEndian(uint8_t* target, uint64_t value, uint32_t bytes) noexcept
{
    for (uint32_t i = 0; i < bytes; ++i) target[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Allocates `length` + 2 bytes with the last two zero; the caller fills the
// first `length` bytes.
uint8_t* AllocData(uint32_t length) noexcept
{
    auto* data = static_cast<uint8_t*>(std::malloc(size_t(length) + 2));
    if (data != nullptr) {
        data[length] = 0;
        data[length + 1] = 0;
    }
    return data;
}

uint8_t* IntegerData(uint64_t value, uint32_t bytes, uint32_t* length) noexcept
{
    uint8_t* data = AllocData(bytes);
    if (data == nullptr) return nullptr;
    PutLittleEndian(data, value, bytes);
    *length = bytes;
    return data;
}

// Narrow text to the other types. The text may end with its terminator.
bool ConvertFromText(const uint8_t* text, uint32_t length, uint32_t toType, uint8_t** out, uint32_t* outLength) noexcept
{
    *out = nullptr;
    *outLength = 0;
    switch (toType) {
    case kCfgTypeBinary: {
        CTypedArray<> bytes;
        if (length != 0 && !Base64Decode(reinterpret_cast<const char*>(text), int32_t(length), bytes)) return false;
        if (bytes.Count() == 0) return true;
        bool failed = false;
        *out = CfgCopyData(bytes.Data(), bytes.Count(), &failed);
        *outLength = bytes.Count();
        return !failed;
    }
    case kCfgTypeUnsigned: {
        // Every decimal digit counts; any other character is skipped.
        uint64_t value = 0;
        for (uint32_t i = 0; i < length; ++i) {
            if (text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i] - '0');
        }
        *out = IntegerData(value, value < 0xFFFFFFFFu ? 4 : 8, outLength);
        return *out != nullptr;
    }
    case kCfgTypeSigned: {
        const bool negative = length != 0 && text[0] == '-';
        uint64_t magnitude = 0;
        for (uint32_t i = negative ? 1 : 0; i < length; ++i) {
            if (text[i] >= '0' && text[i] <= '9') magnitude = magnitude * 10 + (text[i] - '0');
        }
        const int64_t value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
        const bool fits32 = value >= INT32_MIN && value <= INT32_MAX;
        *out = IntegerData(uint64_t(value), fits32 ? 4 : 8, outLength);
        return *out != nullptr;
    }
    case kCfgTypeWideText: {
        if (length != 0 && text[length - 1] == 0) --length;
        const char* narrow = reinterpret_cast<const char*>(text);
        const int32_t units = length == 0 ? 0 : NarrowToWide(narrow, int32_t(length), nullptr, 0, kCodePageUtf8);
        if (length != 0 && units <= 0) return false;
        const uint64_t bytes = (uint64_t(units) + 1) * 2;
        if (bytes > UINT32_MAX - 2) return false;
        uint8_t* data = AllocData(uint32_t(bytes));
        if (data == nullptr) return false;
        if (units != 0) {
            char16_t* wide = static_cast<char16_t*>(std::malloc(size_t(units) * sizeof(char16_t)));
            if (wide == nullptr || NarrowToWide(narrow, int32_t(length), wide, units, kCodePageUtf8) != units) {
                std::free(wide);
                std::free(data);
                return false;
            }
            for (int32_t i = 0; i < units; ++i) {
                data[2 * i] = static_cast<uint8_t>(wide[i]);
                data[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
            }
            std::free(wide);
        }
        data[bytes - 2] = 0;  // the UTF-16 terminator
        data[bytes - 1] = 0;
        *out = data;
        *outLength = uint32_t(bytes);
        return true;
    }
    default:
        return false;
    }
}

// UTF-16LE text to narrow text in the ANSI code page; the length counts the
// terminator.
bool WideToText(const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* outLength) noexcept
{
    *out = nullptr;
    *outLength = 0;
    uint32_t units = length / 2;
    char16_t* wide = static_cast<char16_t*>(std::malloc((size_t(units) + 1) * sizeof(char16_t)));
    if (wide == nullptr) return false;
    for (uint32_t i = 0; i < units; ++i) wide[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    while (units != 0 && wide[units - 1] == 0) --units;
    if (units == 0) {
        std::free(wide);
        return true;
    }
    int32_t narrowLength = 0;
    char* narrow = WideToNewNarrow(wide, int32_t(units), kCodePageAnsi, &narrowLength);
    std::free(wide);
    if (narrow == nullptr) return false;
    bool failed = false;
    *out = CfgCopyData(narrow, uint32_t(narrowLength), &failed);
    *outLength = uint32_t(narrowLength);
    std::free(narrow);
    return !failed;
}

}  // namespace

uint32_t CfgNameHashRule::Hash(const CfgNameKey& key) noexcept
{
    uint32_t hash = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(key.bytes);
    for (uint32_t i = 0; i + 4 <= key.length; i += 4)
        hash ^= uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                uint32_t(bytes[i + 3]) << 24;
    return hash;
}

bool CfgNameHashRule::Equal(const CfgNameKey& a, const CfgNameKey& b) noexcept
{
    return a.length == b.length && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

uint8_t* CfgCopyData(const void* data, uint32_t length, bool* failed) noexcept
{
    if (length == 0 || data == nullptr) return nullptr;
    uint8_t* copy = length <= UINT32_MAX - 2 ? AllocData(length) : nullptr;
    if (copy == nullptr) {
        *failed = true;
        return nullptr;
    }
    std::memcpy(copy, data, length);
    return copy;
}

bool CfgConvertData(uint32_t fromType, const uint8_t* data, uint32_t length, uint32_t toType, uint8_t** outData,
                    uint32_t* outLength, bool* converted) noexcept
{
    *converted = false;
    *outData = nullptr;
    *outLength = 0;
    if (fromType == toType) return true;
    if (fromType == kCfgTypeBinary) return true;  // bytes take any type as they are
    if (fromType != kCfgTypeText && fromType != kCfgTypeWideText) return false;

    uint8_t* narrow = nullptr;
    uint32_t narrowLength = length;
    const uint8_t* text = data;
    if (fromType == kCfgTypeWideText) {
        if (!WideToText(data, length, &narrow, &narrowLength)) return false;
        text = narrow;
        if (toType == kCfgTypeText) {
            *outData = narrow;
            *outLength = narrowLength;
            *converted = true;
            return true;
        }
    }
    const bool made = ConvertFromText(text, narrowLength, toType, outData, outLength);
    std::free(narrow);
    *converted = made;
    return made;
}

// ---- Value table ---------------------------------------------------------------

CCfgValueTable::CCfgValueTable() noexcept : m_map(kTableSize, kTableNodesPerBlock) {}

CCfgValueTable::~CCfgValueTable()
{
    HashMapPos position = kHashMapStart;
    while (CfgValue* record = m_map.Next(position, nullptr)) {
        std::free(record->name);
        std::free(record->defaultData);
        std::free(record->currentData);
    }
    m_map.Destroy();
    for (uint8_t* data : m_retired) std::free(data);
}

void CCfgValueTable::BeginRead() noexcept
{
    ScopedSpinLock lock(&m_lock);
    ++m_readers;
}

void CCfgValueTable::EndRead() noexcept
{
    CADynArray<uint8_t*> retired;
    {
        ScopedSpinLock lock(&m_lock);
        if (m_readers != 0) --m_readers;
        if (m_readers == 0) retired = std::move(m_retired);
    }
    for (uint8_t* data : retired) std::free(data);
}

void CCfgValueTable::ReleaseData(uint8_t* data) noexcept
{
    if (data == nullptr) return;
    if (m_readers == 0) {
        std::free(data);
        return;
    }
    // A reader may still use it. Should the list not grow, the buffer is
    // left alone rather than freed under a reader.
    m_retired.Append(data);
}

bool CCfgValueTable::ConvertRecordLocked(CfgValue* record, uint32_t type) noexcept
{
    if ((record->flags & kCfgTypeFixed) != 0) return true;
    if (record->currentData != nullptr && record->type != type) {
        uint8_t* data = nullptr;
        uint32_t length = 0;
        bool converted = false;
        if (!CfgConvertData(record->type, record->currentData, record->currentLength, type, &data, &length, &converted))
            return false;
        if (converted) {
            ReleaseData(record->currentData);
            record->currentData = data;
            record->currentLength = length;
        }
    }
    record->type = type;
    record->flags |= kCfgTypeFixed;
    return true;
}

bool CCfgValueTable::Write(const char* name, uint32_t nameLength, const void* data, uint32_t size, uint32_t type,
                           uint32_t flags, bool keepCurrent) noexcept
{
    if (name == nullptr || nameLength == 0 || name[0] == 0) return false;
    const bool toDefault = (flags & kCfgDefaultValue) != 0;
    if (toDefault) flags &= ~kCfgChanged;
    bool failed = false;
    uint8_t* copy = CfgCopyData(data, size, &failed);
    if (failed) return false;
    uint32_t copyLength = copy != nullptr ? size : 0;
    char* nameCopy = static_cast<char*>(std::malloc(size_t(nameLength) + 1));
    if (nameCopy == nullptr) {
        std::free(copy);
        return false;
    }
    std::memcpy(nameCopy, name, nameLength);
    nameCopy[nameLength] = 0;

    ScopedSpinLock lock(&m_lock);
    const CfgNameKey key{name, nameLength};
    CfgValue* record = m_map.Find(key);
    if (record != nullptr) {
        std::free(nameCopy);
        if (keepCurrent && record->currentData != nullptr) {
            std::free(copy);
            return true;
        }
        const bool isLoad = (flags & (kCfgTypeFixed | kCfgDefaultValue)) == 0;
        if ((flags & kCfgTypeFixed) != 0) {
            ConvertRecordLocked(record, type);
        } else if (isLoad && (record->flags & kCfgTypeFixed) != 0 && type != record->type) {
            // A storage's value entering a record whose type is fixed takes
            // that type; data that cannot be converted enters as it is.
            uint8_t* converted = nullptr;
            uint32_t convertedLength = 0;
            bool made = false;
            if (CfgConvertData(type, copy, copyLength, record->type, &converted, &convertedLength, &made)) {
                if (made) {
                    std::free(copy);
                    copy = converted;
                    copyLength = convertedLength;
                }
                type = record->type;
                flags |= kCfgTypeFixed;
            }
        }
        if (!toDefault && SameData(record->currentData, record->currentLength, copy, copyLength)) {
            std::free(copy);
            return true;
        }
        if (toDefault) {
            // Recording a default does not drop a change not yet saved.
            flags |= record->flags & kCfgChanged;
            ReleaseData(record->defaultData);
            record->defaultData = copy;
            record->defaultLength = copyLength;
        } else {
            ReleaseData(record->currentData);
            record->currentData = copy;
            record->currentLength = copyLength;
        }
        record->type = type;
        record->flags = flags;
        record->writeSerial = m_serial.fetch_add(1) + 1;
        return true;
    }

    CfgValue fresh{};
    fresh.name = nameCopy;
    fresh.nameLength = nameLength;
    fresh.type = type;
    fresh.flags = flags;
    if (toDefault) {
        fresh.defaultData = copy;
        fresh.defaultLength = copyLength;
    } else {
        fresh.currentData = copy;
        fresh.currentLength = copyLength;
    }
    fresh.writeSerial = m_serial.fetch_add(1) + 1;
    if (m_map.Set(CfgNameKey{nameCopy, nameLength}, fresh) == nullptr) {
        std::free(nameCopy);
        std::free(copy);
        return false;
    }
    return true;
}

bool CCfgValueTable::Lookup(const char* name, uint32_t nameLength, bool* hasCurrent) noexcept
{
    ScopedSpinLock lock(&m_lock);
    const CfgValue* record = m_map.Find(CfgNameKey{name, nameLength});
    *hasCurrent = record != nullptr && record->currentData != nullptr;
    return record != nullptr;
}

const void* CCfgValueTable::Read(const char* name, uint32_t nameLength, uint32_t type, uint32_t* size,
                                 bool* found) noexcept
{
    ScopedSpinLock lock(&m_lock);
    CfgValue* record = m_map.Find(CfgNameKey{name, nameLength});
    *found = record != nullptr;
    *size = 0;
    if (record == nullptr) return nullptr;
    ConvertRecordLocked(record, type);
    *size = record->currentLength;
    return record->currentData;
}

CfgValueView CCfgValueTable::ViewOf(CfgValue* record) noexcept
{
    return CfgValueView{record,
                        record->name,
                        record->nameLength,
                        record->type,
                        record->flags,
                        record->defaultData,
                        record->defaultLength,
                        record->currentData,
                        record->currentLength};
}

void CCfgValueTable::MarkSaveFailed(CfgValue* record) noexcept
{
    ScopedSpinLock lock(&m_lock);
    record->saveFailed = 1;
}

void CCfgValueTable::FinishSave(uint32_t serial) noexcept
{
    HashMapPos position = kHashMapStart;
    for (;;) {
        ScopedSpinLock lock(&m_lock);
        CfgValue* record = m_map.Next(position, nullptr);
        if (record == nullptr) return;
        if (record->saveFailed != 0)
            record->saveFailed = 0;
        else if (int32_t(record->writeSerial - serial) <= 0)
            record->flags &= ~kCfgChanged;
        // A value written while the save ran keeps its mark for the next one.
    }
}

// ---- Store ---------------------------------------------------------------------

bool CfgMaskConsults(uint32_t mask, uint32_t storageFlags) noexcept
{
    const uint32_t d = mask & storageFlags & 0xFFFFFF;
    if ((d & kCfgKindMask) == 0) return false;
    if ((storageFlags & (kCfgFile | kCfgMemory)) != 0 && ((d & kCfgEncodingMask) == 0 || (d & kCfgFormMask) == 0))
        return false;
    return (d & kCfgLayerMask) != 0;
}

CACfgCore* CACfgCore::Create() noexcept
{
    auto* store = new (std::nothrow) CACfgCore();
    if (store != nullptr && !store->m_table.IsValid()) {
        delete store;
        return nullptr;
    }
    return store;
}

CACfgCore::~CACfgCore()
{
    SetValue(nullptr, nullptr, 0, 0, 0);
    RemoveStorages();
}

bool CACfgCore::AddStorage(uint32_t flags, const CfgStorageSpec& spec) noexcept
{
    const uint32_t kept = flags & kStorageKeptFlags;
    CACfgStorage* storage = nullptr;
    if ((flags & kCfgRegistry) != 0)
        storage = new (std::nothrow) CACfgStorageWin32Reg(kept, &m_table, spec);
    else if ((flags & (kCfgFile | kCfgMemory)) != 0)
        storage = new (std::nothrow) CACfgStorageFiles(kept, &m_table, spec);
    if (storage == nullptr) return false;
    if ((flags & kCfgLoadAtOnce) != 0 && !storage->Load(nullptr)) {
        delete storage;
        return false;
    }
    if (!m_storages.Append(storage)) {
        delete storage;
        return false;
    }
    m_flags.fetch_or(kept);
    return true;
}

void CACfgCore::RemoveStorages() noexcept
{
    for (CACfgStorage* storage : m_storages) delete storage;
    m_storages.Free();
    m_flags.store(0);
}

const void* CACfgCore::GetValue(const char* name, uint32_t* size, uint32_t type, uint32_t mask) noexcept
{
    if (size != nullptr) *size = 0;
    if (name == nullptr || name[0] == 0) return nullptr;
    const uint32_t length = uint32_t(std::strlen(name));
    bool hasCurrent = false;
    m_table.Lookup(name, length, &hasCurrent);
    if (!hasCurrent) {
        for (CACfgStorage* storage : m_storages) {
            if (!CfgMaskConsults(mask, storage->GetFlags())) continue;
            if (storage->Load(name) && m_table.Lookup(name, length, &hasCurrent) && hasCurrent) break;
        }
    }
    uint32_t dataSize = 0;
    bool found = false;
    const void* data = m_table.Read(name, length, type, &dataSize, &found);
    if (size != nullptr) *size = dataSize;
    return data;
}

bool CACfgCore::SetValue(const char* name, const void* data, uint32_t size, uint32_t type, uint32_t flags) noexcept
{
    if (name != nullptr && name[0] != 0) {
        const uint32_t written = (flags & kSetValueKeptFlags) | kSetValueAddedFlags;
        if (!m_table.Write(name, uint32_t(std::strlen(name)), data, size, type, written)) return false;
    }
    if (m_noSave.load() || (flags & (kCfgDefaultValue | kCfgDeferSave)) != 0) return true;
    return SaveAll();
}

bool CACfgCore::SaveAll() noexcept
{
    ScopedCriticalSectionLock lock(m_saveLock);
    const uint32_t serial = m_table.WriteSerial();
    bool saved = true;
    for (CACfgStorage* storage : m_storages) {
        if (!storage->Save()) saved = false;
    }
    m_table.FinishSave(serial);
    return saved;
}

// ---- Typed helpers -------------------------------------------------------------

uint32_t CfgGetInt(CACfg* store, const char* name, uint32_t defaultValue, uint32_t mask) noexcept
{
    if (store == nullptr) return defaultValue;
    store->BeginRead();
    uint32_t size = 0;
    const auto* data = static_cast<const uint8_t*>(store->GetValue(name, &size, kCfgTypeUnsigned, mask));
    uint32_t value = defaultValue;
    if (data != nullptr) {
        value = 0;
        for (uint32_t i = 0; i < size && i < 4; ++i) value |= uint32_t(data[i]) << (8 * i);
    }
    store->EndRead();
    return value;
}

bool CfgGetText(CACfg* store, const char* name, char* buffer, uint32_t capacity, uint32_t mask) noexcept
{
    if (store == nullptr || buffer == nullptr || capacity == 0) return false;
    store->BeginRead();
    uint32_t size = 0;
    const auto* data = static_cast<const char*>(store->GetValue(name, &size, kCfgTypeText, mask));
    const bool present = data != nullptr && size != 0;
    if (present) {
        const uint32_t n = size < capacity - 1 ? size : capacity - 1;
        std::memcpy(buffer, data, n);
        buffer[n] = 0;
    }
    store->EndRead();
    return present;
}

bool CfgSetText(CACfg* store, const char* name, const char* text, uint32_t flags) noexcept
{
    if (store == nullptr) return false;
    const uint32_t length = text != nullptr ? uint32_t(std::strlen(text)) : 0;
    return store->SetValue(name, text, length, kCfgTypeText, flags);
}

bool CfgSetInt(CACfg* store, const char* name, uint32_t value, uint32_t flags) noexcept
{
    if (store == nullptr) return false;
    uint8_t bytes[4];
    PutLittleEndian(bytes, value, 4);
    return store->SetValue(name, bytes, 4, kCfgTypeUnsigned, flags);
}
