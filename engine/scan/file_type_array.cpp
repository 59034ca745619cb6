#include "engine/scan/file_type_array.h"

#include "engine/filetypes/ft_parser.h"

CFileTypeArray::~CFileTypeArray() { DropOpenFiles(); }

void CFileTypeArray::DropOpenFiles() noexcept
{
    for (SOpenFileEntry& entry : m_openFiles) delete entry.parser;
    m_openFiles.RemoveAll();
    m_tails.RemoveAll();
}

uint32_t CFileTypeArray::Import(CBufRef buffer, uint32_t formatId, int64_t baseOffset) noexcept
{
    const bool known = formatId == kFileTypeItemsFormat || formatId == kFileTypeItemsOldFormat;
    if (buffer.data == nullptr) return known ? 1 : 0;
    if (!known || buffer.size == 0) return 0;
    return ImportStream(buffer, formatId, baseOffset);
}

void CFileTypeArray::SetRunBoundary(bool open) noexcept
{
    ScopedSpinLock writers(WritersLock());
    DropOpenFiles();
    ScopedExclusiveLock exclusive(RWLock());
    SetRunBoundaryHeld(open);
}

uint32_t CFileTypeArray::MarkFoundAt(int64_t position) noexcept
{
    ScopedSpinLock writers(WritersLock());
    const uint32_t index = FindItem(position);
    REC_FILETYPE* item = index != kNoIndex ? WriterItem(index) : nullptr;
    if (item == nullptr) return 0;
    ScopedExclusiveLock exclusive(RWLock());
    item->SetFlags(uint16_t(item->GetFlags() | kFtFound));
    return item->GetTypeId();
}
