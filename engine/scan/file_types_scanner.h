// CRFileTypesScanner: the sector scanner of known file types. At every
// 512-byte sector it asks the raw-scan recogniser whether a known type
// starts there and records each accepted start as an 'FT', 3 item; it then
// follows the open files (raw parser, tail signature, a later accepted
// start, or growth with the scan) and skips the sectors a parsed file
// covers, and records no start inside a file whose structure gave its size.
//
// CRFileTypesHndlrScan is the scan plug-in that contributes it ("Known File
// Types", one scanner); RegisterFileTypesScanHandler adds the one instance
// to the scan registry with priority 16, once per process.
//
// A tail match closes every open file of its type and passes over the open
// files of other types, so that an entry of another type listed first never
// leaves a finished file open.
#pragma once

#include <cstdint>

#include "engine/scan/file_type_array.h"
#include "engine/scan/fs_scanner.h"
#include "engine/scan/plugin_contracts.h"

class CRFileTypesRecognizer;
class CRFileTypesRecognizerImp;
struct FileTypeMatch;

class CRFileTypesScanner final : public CRFsScanner {
public:
    // owner: the scan-items container (IRScanItemsInt) the group joins, may
    // be null; recognizer: null for the raw-scan recogniser.
    CRFileTypesScanner(const char16_t* name, IRInterface* owner,
                       const CRFileTypesRecognizer* recognizer = nullptr) noexcept;

    uint32_t GetKind() noexcept override { return kScannerKindFileTypes; }
    bool Scan(int64_t position, const uint8_t* buffer, uint32_t length, uint32_t reserve) noexcept override;
    // With the raw-scan recogniser: a test of whether any type may start at
    // each sector (kSectorNoStart or kSectorMayStart), from the sector's
    // bytes alone; the scanner then recognises only where one may. Null
    // with a recogniser of the caller's.
    CRSectorPretest* CreatePretest() noexcept override;
    static constexpr uint8_t kSectorNoStart = 1;
    static constexpr uint8_t kSectorMayStart = 2;

    CFileTypeArray& Group() noexcept { return m_group; }

private:
    ~CRFileTypesScanner() override = default;

    // Ends each open find nothing checks (NothingChecks) that began
    // kUncheckedCut or more before `position`: a guess of that length.
    void CapUncheckedFinds(int64_t position) noexcept;
    // One sector; the caller holds the group's writers' lock.
    uint32_t ScanSector(int64_t position, const uint8_t* data, uint32_t length, bool previous) noexcept;
    // checked: the start's own checks accepted it (it ends the guesses
    // before it); cutsStated: and by more than a weak signature's check (it
    // ends a length a header stated).
    uint32_t ProcessOpenFiles(int64_t position, const uint8_t* data, uint32_t length, bool previous,
                              const FileTypeMatch* result, bool checked = false, bool cutsStated = false) noexcept;
    void CheckTails(int64_t position, const uint8_t* data, uint32_t length, bool previous, uint32_t first) noexcept;
    // Sets the group's claim: the end of what the open files claim without
    // having checked it, and the first byte a parser wants.
    void NoteClaims() noexcept;
    // The item becomes a guess of that length and type.
    void SetGuess(uint32_t index, int64_t length, uint32_t typeId) noexcept;
    // Whether an open file without parser has the length its header stated.
    bool HeaderStatedOpen() noexcept;
    // A start just recorded at `at`: a finished structure whose stated size
    // runs over it is cut there; a walk whose unchecked claim holds it
    // keeps it as the place to cut at unless its checks pass it (`checked`:
    // the start's own checks accepted it).
    void NoteInnerFind(int64_t at, bool checked) noexcept;
    // Inside a claim, where no other start is: a text type whose signature
    // bounds guesses (an RTF's), else none.
    const CRFileType* TextOfItsOwnSignature(const uint8_t* data, uint32_t length, FileTypeMatch* result) const noexcept;
    // Where a structure that broke off `d` bytes into its file (its parser's
    // fileSize: the break) ends: at the first start found before the break.
    uint64_t BrokenEnd(const SOpenFileEntry& entry, int64_t start, uint64_t d, uint64_t checkedBefore,
                       const uint8_t* data, uint32_t length) const noexcept;
    // The first sector start in [from, to) bytes into data (at `position`
    // on the disk) whose type's own checks accept it (a text only by its own
    // signature), or from strongFrom on one of a strong signature; `to` for
    // none.
    uint64_t FirstCheckedStart(int64_t position, const uint8_t* data, uint32_t length, uint64_t from, uint64_t to,
                               uint64_t strongFrom) const noexcept;
    // Where a walk that ended whole `d` bytes into its file is cut instead:
    // at the first start its own checks accept among the bytes it passed
    // by a look alone (parser's lookedFrom to lookedTo), 0 for none.
    uint64_t LookedAtCut(const SOpenFileEntry& entry, int64_t start, uint64_t d, const uint8_t* data,
                         uint32_t length) const noexcept;
    void RemoveOpenFile(uint32_t index) noexcept;
    // Removes the item at the index and fixes the open-file entries (the
    // caller holds the writers' lock).
    void RemoveItemAndEntries(uint32_t index) noexcept;
    // Changes an item already counted under the exclusive lock.
    template <class F>
    void ChangeItem(uint32_t index, F&& change) noexcept;

    CFileTypeArray m_group;
    const CRFileTypesRecognizer* m_recognizer;
    const CRFileTypesRecognizerImp* m_sectorRecognizer = nullptr;  // the raw-scan one, for the pretest
    // The last sector of a run of equal sectors in the buffer being
    // scanned, and the sector answer of the run.
    int64_t m_runPosition = -1;
    uint8_t m_runAnswer = 0;
};

class CRFileTypesHndlrScan final : public CRScanHandler {
public:
    const char16_t* GetName() noexcept override { return u"Known File Types"; }
    uint32_t GetScannerCount() noexcept override { return 1; }
    CRFsScanner* CreateScanner(uint32_t index, IRInterface* owner) noexcept override;
};

CRFileTypesHndlrScan& GetFileTypesScanHandler() noexcept;
// Adds the handler to the scan registry with priority 16 (once); true.
bool RegisterFileTypesScanHandler() noexcept;
