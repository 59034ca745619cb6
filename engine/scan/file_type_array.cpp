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

void CFileTypeArray::CutOpenFilesAtScannedEnd() noexcept
{
    for (const SOpenFileEntry& entry : m_openFiles) {
        const CRFTParser* parser = entry.parser;
        REC_FILETYPE* item = WriterItem(entry.itemIndex);
        if (item != nullptr && entry.inner > item->GetPosition()) {
            // A find lies inside what the structure claimed and no check
            // reached past it: the file is cut there, as a guess.
            const int64_t start = item->GetPosition();
            {
                ScopedExclusiveLock exclusive(RWLock());
                item->SetLength(entry.inner - start);
                item->SetFlags(kFtCut);
            }
            RecordChange(start, kScanChangeChanged);
            continue;
        }
        if (parser == nullptr || parser->endAtLastMark || parser->endUnknown || item == nullptr ||
            item->GetPosition() >= m_scannedEnd)
            continue;
        // The structure was still being read when the data ended: the file
        // has the size it states (the lost-file step cuts it at the disk's
        // end), or else what the data held of it, cut.
        const int64_t start = item->GetPosition();
        const uint64_t stated = parser->fileSize;
        // A size that ends before the data's end is only how far a walk
        // still going had got (its last whole element): the file ran on,
        // and the data's end cut it.
        const bool known =
            stated != 0 && stated < uint64_t(INT64_MAX) - uint64_t(start) && start + int64_t(stated) >= m_scannedEnd;
        // A walk that had checked nothing past the signature (a TIFF header
        // whose first directory lies past the disk's end) knows no part of
        // the file: random bytes hold such a start as often as a cut file
        // does, and the bytes to the data's end are kept only up to a bound.
        const bool unchecked = parser->verifiedEnd == 0 && stated == 0 && !parser->startChecked;
        int64_t length = known ? int64_t(stated) : m_scannedEnd - start;
        if (unchecked && length > kUncheckedCut) length = kUncheckedCut;
        {
            ScopedExclusiveLock exclusive(RWLock());
            item->SetLength(length);
            item->SetFlags(known ? kFtHeader : kFtCut);
        }
        RecordChange(start, kScanChangeChanged);
    }
}

void CFileTypeArray::CutEndsPastData() noexcept
{
    for (const int64_t start : m_endsPastData) {
        const uint32_t index = FindItem(start);
        REC_FILETYPE* item = index != kNoIndex ? WriterItem(index) : nullptr;
        // (one that ends at the data's end exactly is a guess as well)
        if (item == nullptr || start >= m_scannedEnd || item->GetLength() > m_scannedEnd - start) continue;
        {
            ScopedExclusiveLock exclusive(RWLock());
            item->SetLength(m_scannedEnd - start);
            item->SetFlags(kFtCut);
        }
        RecordChange(start, kScanChangeChanged);
    }
    m_endsPastData.RemoveAll();
}

void CFileTypeArray::SetRunBoundary(bool open) noexcept
{
    ScopedSpinLock writers(WritersLock());
    CutOpenFilesAtScannedEnd();
    CutEndsPastData();
    m_scannedEnd = m_carvedEnd = m_statedEnd = m_claimEnd = m_feedAt = 0;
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
