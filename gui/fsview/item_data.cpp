#include "gui/fsview/item_data.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "gui/app/gui_helpers.h"

namespace file_system {

QString CItemData::displayName(bool validName) const
{
    QString out = name;
    if (validName && !out.isEmpty()) {
        // A NUL would end the engine's text; keep the rule for nameless
        // records by showing it first.
        if ((info.attributes & kAttrNameless) != 0) out.replace(QChar(u'\0'), QChar(u'?'));
        makeValidFileName(out, false, false);
    }
    if ((info.attributes & kAttrNameless) != 0) out.replace(QChar(u'\0'), QChar(u'?'));
    return out;
}

void CItemData::copyFrom(const CItemData& other, uint32_t extraSize)
{
    name = other.name;
    info = other.info;
    state = other.state;
    if (extraSize != 0) std::memmove(extra(), other.extra(), extraSize);
}

void CItemData::takeInfo(const CItemInfo& block, const void* extraBytes, uint32_t extraSize)
{
    info = block;
    if (extraSize == 0) return;
    if (extraBytes != nullptr)
        std::memmove(extra(), extraBytes, extraSize);
    else
        std::memset(extra(), 0, extraSize);
}

CItemInfo CItemInfo::fromBlock(const void* block)
{
    SItemInfo raw;
    std::memcpy(&raw, block, sizeof(raw));
    CItemInfo info;
    info.attributes = raw.attributes;
    info.id = raw.id;
    info.parentId = raw.parentId;
    info.engineValue = raw.engineValue;
    info.created = raw.created;
    info.modified = raw.modified;
    info.accessed = raw.accessed;
    info.size = raw.size;
    return info;
}

SItemInfo CItemInfo::toBlock() const
{
    SItemInfo raw;
    raw.attributes = attributes;
    raw.id = id;
    raw.parentId = parentId;
    raw.engineValue = engineValue;
    raw.created = created;
    raw.modified = modified;
    raw.accessed = accessed;
    raw.size = size;
    return raw;
}

int mergeKind(const CItemData& record)
{
    const uint32_t a = record.info.attributes;
    if ((a & kAttrFolder) == 0) return (a & kAttrExtraFound) != 0 ? 1 : 0;
    if ((record.state & kStatePlaceholder) != 0) return (a & kAttrExtraFound) != 0 ? 4 : 3;
    if ((a & kAttrExtraFound) != 0) return 1;
    if ((a & kAttrSecondRecord) != 0) return 2;
    return 0;
}

void CItemStatistics::count(uint32_t attributes, int64_t id, int64_t size)
{
    if ((attributes & kAttrFolder) == 0) {
        ++files;
        if ((attributes & kAttrMetafile) != 0) ++metafiles;
    } else if (id != kNoItem && id != kBeforeFirst && id != kRootId) {
        ++folders;
    } else {
        return;
    }
    // Sizes are the engine's; a hostile one must not overflow the sum.
    if (size > 0 && totalSize > INT64_MAX - size)
        totalSize = INT64_MAX;
    else
        totalSize += size;
    if (totalSize < 0) totalSize = 0;
}

void CItemStatistics::count(const CItemData& record)
{
    count(record.info.attributes, record.info.id, record.info.size);
}

void CItemStatistics::uncount(const CItemData& record)
{
    uncount(record.info.attributes, record.info.id, record.info.size);
}

void CItemStatistics::uncount(uint32_t attributes, int64_t id, int64_t size)
{
    auto down = [](int64_t& counter, int64_t amount) { counter = counter >= amount ? counter - amount : 0; };
    if ((attributes & kAttrFolder) == 0) {
        down(files, 1);
        if ((attributes & kAttrMetafile) != 0) down(metafiles, 1);
    } else if (id != kNoItem && id != kBeforeFirst && id != kRootId) {
        down(folders, 1);
    } else {
        return;
    }
    if (size > 0) down(totalSize, size);
}

CRecordPool::CRecordPool(uint32_t extraSize)
    : m_extraSize(extraSize),
      m_slotSize((sizeof(CItemData) + extraSize + alignof(CItemData) - 1) / alignof(CItemData) * alignof(CItemData))
{
}

CRecordPool::~CRecordPool()
{
    std::sort(m_free.begin(), m_free.end());
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        const size_t used = b + 1 == m_blocks.size() ? m_usedInLast : kRecordsPerBlock;
        for (size_t i = 0; i < used; ++i) {
            auto* record = reinterpret_cast<CItemData*>(m_blocks[b] + i * m_slotSize);
            if (!std::binary_search(m_free.begin(), m_free.end(), record)) record->~CItemData();
        }
        std::free(m_blocks[b]);
    }
}

CItemData* CRecordPool::allocate(const void* extraBytes, uint32_t extraSize)
{
    if (extraSize != m_extraSize) return nullptr;
    void* slot;
    if (!m_free.empty()) {
        slot = m_free.back();
        m_free.pop_back();
    } else {
        if (m_usedInLast == kRecordsPerBlock) {
            auto* block = static_cast<unsigned char*>(std::malloc(kRecordsPerBlock * m_slotSize));
            if (block == nullptr) return nullptr;
            m_blocks.push_back(block);
            m_usedInLast = 0;
        }
        slot = m_blocks.back() + m_usedInLast * m_slotSize;
        ++m_usedInLast;
    }
    auto* record = new (slot) CItemData{QString(), CItemInfo{}, kStateExcluded};
    record->info.id = kNoItem;
    record->info.parentId = kNoItem;
    record->takeInfo(record->info, extraBytes, extraSize);
    ++m_live;
    return record;
}

void CRecordPool::release(CItemData* record)
{
    if (record == nullptr) return;
    record->~CItemData();
    m_free.push_back(record);
    --m_live;
}

}  // namespace file_system
