// CFileTypeArray: the scan group 'FT', 3 of the known-file-type scanner,
// holding one REC_FILETYPE per file start found, plus the two lists only
// that scanner uses while it follows the files whose end is not settled
// yet: the open files (at most 128, each with its raw parser, owned) and the
// types with tail signatures among them (at most 128, registry-owned).
//
// It reads the stored forms 'FT', 3 and the older 'FT', 1; writes 'FT', 3.
// MarkFoundAt sets the found mark (8) of the item starting at a position, as
// the file systems do for the starts their files explain; the mark lives in
// memory only (every read clears it). SetRunBoundary first settles the open
// files whose structure was still being read when the data ended (the size
// the structure stated, or else the bytes up to that end, flagged cut; other
// open files keep the length and flags they had) and those whose structure
// ended on the zeros after the data (the bytes up to the data's end, cut),
// drops the open files and tails, then does the template's work.
#pragma once

#include <cstdint>

#include "engine/runtime/dyn_array.h"
#include "engine/scan/rec_filetype.h"
#include "engine/scan/scan_group_std.h"

class CRFTParser;
class CRFileType;

constexpr uint32_t kFileTypeGroupId = kFileTypeItemsFormat;  // 'FT', 3
constexpr uint32_t kFileTypeGroupNameText = 46713;           // "Specific File Documents"
constexpr uint32_t kMaxOpenFiles = 128;
constexpr uint32_t kMaxOpenTails = 128;

class CScanGroupFileTypes : public CScanGroupInt {
public:
    // Marks the item starting at the position as found; answers its type id,
    // 0 when no item starts there.
    virtual uint32_t MarkFoundAt(int64_t position) noexcept = 0;

protected:
    ~CScanGroupFileTypes() = default;
};

// One file the scanner follows.
struct SOpenFileEntry {
    uint32_t itemIndex;
    uint32_t typeId;
    uint32_t typeFlags;
    CRFTParser* parser;  // owned, may be null
    // The first find recorded inside the part of the file its structure
    // claims but has not checked (a chunk's or box's body, a stated size),
    // -1 for none: the file is cut there unless its walk checks past it.
    int64_t inner = -1;
    // That find's own checks accepted it (not its signature alone).
    bool innerChecked = false;
    // The end a finished structure stated but did not check up to (its
    // parser gone), 0 for none: the file keeps that size unless a find
    // lies inside it.
    int64_t statedEnd = 0;
};

class CFileTypeArray
    : public CTScanGroupStd<CScanGroupFileTypes, REC_FILETYPE, kFileTypeGroupId, kFileTypeGroupNameText> {
public:
    CFileTypeArray() noexcept = default;
    ~CFileTypeArray();

    // The most a find that nothing checked keeps: an open file whose walk
    // checked nothing, of the bytes to the data's end; a find of a weak
    // signature whose type has neither check nor parser, of the bytes to
    // the next find.
    static constexpr int64_t kUncheckedCut = int64_t(1) << 20;

    uint32_t Import(CBufRef buffer, uint32_t formatId, int64_t baseOffset) noexcept override;
    void SetRunBoundary(bool open) noexcept override;
    uint32_t MarkFoundAt(int64_t position) noexcept override;

    // The scanner's lists; used by the scanner thread under the writers'
    // lock.
    CADynArray<SOpenFileEntry>& OpenFiles() noexcept { return m_openFiles; }
    CADynArray<const CRFileType*>& Tails() noexcept { return m_tails; }
    // Deletes every open file's parser and empties both lists.
    void DropOpenFiles() noexcept;
    // The end of the data the scanner has been given (writers' lock held);
    // the scanner raises it with every buffer.
    void NoteScannedEnd(int64_t end) noexcept
    {
        if (end <= m_scannedEnd) return;
        m_scannedEnd = end;
        // The look-ahead the ends below were found on was data.
        m_endsPastData.RemoveAll();
    }
    int64_t ScannedEnd() const noexcept { return m_scannedEnd; }
    // A file starting at `start` whose structure ended on bytes past the
    // data of the last buffer (its look-ahead): if no data follows, those
    // bytes were no part of the disk, and the run's end cut the file.
    void NoteEndPastData(int64_t start) noexcept { m_endsPastData.Append(start); }
    // The end of the last file of the run whose structure gave its size: no
    // start before it is recorded (writers' lock held).
    void NoteCarvedEnd(int64_t end) noexcept
    {
        if (end > m_carvedEnd) m_carvedEnd = end;
    }
    int64_t CarvedEnd() const noexcept { return m_carvedEnd; }
    // The end of the last file of the run whose header stated its size: no
    // text start before it is recorded (writers' lock held).
    void NoteStatedEnd(int64_t end) noexcept
    {
        if (end > m_statedEnd) m_statedEnd = end;
    }
    int64_t StatedEnd() const noexcept { return m_statedEnd; }
    // The part of the data the open files claim without having checked it
    // (writers' lock held): up to ClaimEnd the scanner only looks for
    // starts, and the first sector where a parser wants bytes again is the
    // one holding FeedAt.
    void SetClaim(int64_t end, int64_t feedAt) noexcept
    {
        m_claimEnd = end;
        m_feedAt = feedAt;
    }
    int64_t ClaimEnd() const noexcept { return m_claimEnd; }
    int64_t FeedAt() const noexcept { return m_feedAt; }

    // Writers' side helpers for the scanner and the loader (writers' lock
    // held by the caller; the exclusive side is taken here).
    bool AppendFileStart(const REC_FILETYPE& item) noexcept { return AppendItem(item); }

private:
    // Settles the open files whose parser was still reading.
    void CutOpenFilesAtScannedEnd() noexcept;
    // Gives the files whose structure ended past the data the bytes up to
    // the data's end, cut.
    void CutEndsPastData() noexcept;

    CADynArray<SOpenFileEntry> m_openFiles;
    CADynArray<const CRFileType*> m_tails;
    CADynArray<int64_t> m_endsPastData;
    int64_t m_scannedEnd = 0;
    int64_t m_carvedEnd = 0;
    int64_t m_statedEnd = 0;
    int64_t m_claimEnd = 0;
    int64_t m_feedAt = 0;
};
