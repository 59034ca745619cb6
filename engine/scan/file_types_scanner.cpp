#include "engine/scan/file_types_scanner.h"

#include <cstring>
#include <new>

#include "engine/filetypes/file_type.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/ft_parser.h"
#include "engine/runtime/byte_order.h"
#include "engine/scan/scan_interfaces.h"
#include "engine/scan/subj_database.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kPrefetchAhead = 8192;

uint32_t RoundUpSector(uint64_t value) noexcept
{
    const uint64_t rounded = (value + kSector - 1) / kSector * kSector;
    return rounded > 0xFFFFFE00u ? 0xFFFFFE00u : uint32_t(rounded);
}

// Inserts into an ascending list of distinct indices.
void InsertSorted(CADynArray<uint32_t>& list, uint32_t value) noexcept
{
    uint32_t at = 0;
    while (at < list.Count() && list[at] < value) ++at;
    if (at < list.Count() && list[at] == value) return;
    list.InsertItems(&value, at, 1);
}

// A text start is recorded only when its first sector holds real text: at
// least kTextFloor characters up to its last one above code 32 (blanks and
// control units after it left out), kTextLetters of them letters. The few
// printable bytes a binary file or random data holds (a name in a table, a
// run of digits) start no text find.
constexpr uint32_t kTextFloor = 16;
constexpr uint32_t kTextLetters = 8;

bool TextLongEnough(const uint8_t* data, uint32_t length, bool wide) noexcept
{
    const uint32_t bytes = length < kSector ? length : kSector;
    const uint32_t step = wide ? 2 : 1;
    auto unit = [&](uint32_t k) {
        return wide ? uint32_t(data[2 * k]) | uint32_t(data[2 * k + 1]) << 8 : uint32_t(data[k]);
    };
    uint32_t units = bytes / step;
    while (units > 0 && unit(units - 1) <= 32) --units;
    if (units < kTextFloor) return false;
    uint32_t letters = 0;
    for (uint32_t k = 0; k < units && letters < kTextLetters; ++k) {
        const uint32_t c = unit(k);
        letters += ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c >= 0x80 ? 1 : 0;
    }
    return letters >= kTextLetters;
}

// Whether a start found after other bytes ends the guessed files before it:
// a weak start does not, nor one whose first words are mostly zero (too
// sparse to tell a file).
bool StartBoundsGuesses(const uint8_t* data, uint32_t length, MatchWeight weight) noexcept
{
    if (WeightGreater(MakeWeight(1, 15), weight)) return false;
    if (length < 256) return true;
    uint32_t highest = 0;
    for (uint32_t w = 1; w < 64; ++w)
        if (Le32(data + 4 * w) != 0) highest = w;
    uint32_t zeros = 0;
    for (uint32_t w = 1; w < highest; ++w) zeros += Le32(data + 4 * w) == 0 ? 1 : 0;
    return 4 * zeros <= highest;
}

// Whether an open find is one nothing checks: its type (a built-in one; a
// user's own types are as their signatures make them) has neither check nor
// parser, and its signature weighs under kChanceSignature, about four bytes,
// which random bytes (an enciphered or wiped disk's free space) hold at a
// sector's start once in some four thousand million: such a find is a guess
// of at most kUncheckedCut bytes.
constexpr MatchWeight kChanceSignature = MakeWeight(1, 34);

bool NothingChecks(const SOpenFileEntry& entry, const REC_FILETYPE& item) noexcept
{
    return entry.parser == nullptr && (entry.typeFlags & (HAS_CHECK | HAS_PARSER)) == 0 &&
           !IsUserFileType(entry.typeId) && WeightGreater(kChanceSignature, item.GetFid());
}

// Puts into `doomed` the items among the first `count`, but `self`, that
// start in [from, to): starts recorded inside what a file's walk checked
// were parts of it. The items are in position order.
void DoomStartsIn(CFileTypeArray& group, uint32_t count, uint32_t self, int64_t from, int64_t to,
                  CADynArray<uint32_t>& doomed) noexcept
{
    for (uint32_t j = count; j-- > 0;) {
        if (j == self) continue;
        const int64_t at = group.WriterItem(j)->GetPosition();
        if (at >= to) continue;
        if (at < from) break;
        InsertSorted(doomed, j);
    }
}

// The first sector start at or after `offset` bytes into a file.
uint64_t SectorAtOrAfter(uint64_t offset) noexcept { return (offset + kSector - 1) / kSector * kSector; }

// Whether the start's own parser checks its file from the bytes given: it
// ends at a size its structure's fields agree on, or its walk checks
// `floor` bytes and goes on (the buffer ends inside a longer file). A weak
// signature needs kCheckedFloor bytes, a strong one only a walk that has not
// failed.
constexpr uint64_t kCheckedFloor = 2048;

bool ParserChecksStart(const CRFileType* type, const FileTypeMatch& result, const uint8_t* data, uint32_t length,
                       uint64_t floor) noexcept
{
    if (type == nullptr) return false;
    CRFTParser* parser = type->CreateParser(CBufRef(data, length), result.windowStart);
    if (parser == nullptr) return false;
    parser->typeId = result.typeId;
    const uint32_t state = parser->Feed(result.windowStart, CBufRef(const_cast<uint8_t*>(data), length));
    // A walk that broke off or failed (a cut file: the bytes after its cut
    // are another file's or random ones) checked its start as well, once it
    // checked kCheckedFloor bytes before or its start checked out by its
    // own fields (a ZIP's first member).
    // (a walk that broke off got to its break: the scan data of a cut
    // JPEG, walked by its markers, is not stated checked)
    const uint64_t checked = parser->endUnknown ? parser->checkedBeforeFailure : parser->verifiedEnd;
    const uint64_t reached = parser->endCut && parser->fileSize > checked ? parser->fileSize : checked;
    const bool broke = state == kFeedStop && (reached >= kCheckedFloor || parser->startChecked);
    const bool walked = parser->typeId != 0 && (!parser->endUnknown || broke) && !parser->endAtLastMark;
    const bool whole = walked && ((state == kFeedEndFound && parser->fileSize != 0 && !parser->endCut) ||
                                  (state == kFeedContinue && parser->verifiedEnd >= floor) || broke);
    delete parser;
    return whole;
}

// Whether any type may start at each sector. It only reads the recogniser,
// as any number of scans do at once.
class CRFileTypesPretest final : public CRSectorPretest {
public:
    explicit CRFileTypesPretest(const CRFileTypesRecognizerImp* recognizer) noexcept : m_recognizer(recognizer) {}
    void Test(const uint8_t* data, uint32_t sectors, uint8_t* answers) noexcept override
    {
        for (uint32_t k = 0; k < sectors; ++k) {
            const uint8_t* sector = data + size_t(k) * kSector;
            // A run of equal sectors (blank or erased space, a fill) is
            // answered once: the answer depends on the sector's bytes alone.
            if (k != 0 && std::memcmp(sector, sector - kSector, kSector) == 0) {
                answers[k] = answers[k - 1];
                continue;
            }
            answers[k] = m_recognizer->MayStartInSector(sector) ? CRFileTypesScanner::kSectorMayStart
                                                                : CRFileTypesScanner::kSectorNoStart;
        }
    }

private:
    const CRFileTypesRecognizerImp* m_recognizer;
};

}  // namespace

CRFileTypesScanner::CRFileTypesScanner(const char16_t* name, IRInterface* owner,
                                       const CRFileTypesRecognizer* recognizer) noexcept
    : CRFsScanner(name), m_recognizer(recognizer != nullptr ? recognizer : GetFileTypesRecognizer(1))
{
    // The raw-scan recogniser is the one implementation the sector answers
    // are known for.
    if (recognizer == nullptr) m_sectorRecognizer = static_cast<const CRFileTypesRecognizerImp*>(m_recognizer);
    if (owner == nullptr) return;
    if (IRInterface* part = owner->QueryInterface(IID_IRScanItemsWriter)) {
        static_cast<IRScanItemsInt*>(part)->AddGroup(&m_group);
        part->Release();
    }
}

CRSectorPretest* CRFileTypesScanner::CreatePretest() noexcept
{
    if (m_sectorRecognizer == nullptr) return nullptr;
    return new (std::nothrow) CRFileTypesPretest(m_sectorRecognizer);
}

bool CRFileTypesScanner::Scan(int64_t position, const uint8_t* buffer, uint32_t length, uint32_t reserve) noexcept
{
    if (length < reserve) return false;
    const uint32_t end = length - reserve;
    uint32_t offset = ConsumeCarry(position, end);
    // A sector starting in the last 511 bytes before the reserve is scanned
    // here, looking into the reserve; the carry skips it next time.
    const uint32_t limit = reserve >= kSector ? end + kSector : end;
    // The group's writers' lock is held for the whole buffer rather than
    // taken at each sector: a locked instruction pair per sector cost some
    // 4 % of the scan, and those who wait for the lock (the export, a
    // removal) wait one buffer at most, whose scan never blocks.
    ScopedSpinLock writers(m_group.WritersLock());
    if (buffer != nullptr) m_group.NoteScannedEnd(position + int64_t(end));
    m_runPosition = -1;  // a run of equal sectors is followed inside one buffer
    while (offset < limit && buffer != nullptr) {
        if (IsStopRequested()) break;
        // The reader filled the block on another thread: ask for the sector
        // 16 steps ahead now, so that its lines are here when it is scanned.
        if (uint64_t(offset) + kPrefetchAhead + kSector <= length)
            for (uint32_t line = 0; line < kSector; line += 64)
                __builtin_prefetch(buffer + offset + kPrefetchAhead + line);
        const uint32_t step = ScanSector(position + offset, buffer + offset, length - offset, offset >= kSector);
        const uint64_t next = uint64_t(offset) + (step != 0 ? step : kSector);
        offset = next > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(next);
    }
    SetCarry(position, end, offset);
    return true;
}

template <class F>
void CRFileTypesScanner::ChangeItem(uint32_t index, F&& change) noexcept
{
    REC_FILETYPE* item = m_group.WriterItem(index);
    if (item == nullptr) return;
    ScopedExclusiveLock exclusive(m_group.RWLock());
    change(*item);
}

void CRFileTypesScanner::CapUncheckedFinds(int64_t position) noexcept
{
    CADynArray<SOpenFileEntry>& open = m_group.OpenFiles();
    for (uint32_t i = 0; i < open.Count();) {
        const REC_FILETYPE* item = m_group.WriterItem(open[i].itemIndex);
        if (item == nullptr || (item->GetFlags() & 7) != kFtOpen ||
            position - item->GetPosition() < CFileTypeArray::kUncheckedCut || !NothingChecks(open[i], *item)) {
            ++i;
            continue;
        }
        const int64_t start = item->GetPosition();
        SetGuess(open[i].itemIndex, CFileTypeArray::kUncheckedCut, item->GetTypeId());
        m_group.RecordChange(start, kScanChangeChanged);
        RemoveOpenFile(i);
    }
}

uint32_t CRFileTypesScanner::ScanSector(int64_t position, const uint8_t* data, uint32_t length, bool previous) noexcept
{
    CapUncheckedFinds(position);
    // Inside what an open file's structure claims without having checked
    // it (a chunk's or a box's body, a size its header stated), while no
    // parser wants the bytes given here, a start is all that is looked
    // for: the file is cut at the first one its checks do not explain. A
    // parser that wants bytes of this buffer gets them at its first sector,
    // so that a check at a claim's end steps the scan over the claim.
    const bool claimed = position < m_group.ClaimEnd() && position + int64_t(length) <= m_group.FeedAt();
    if (!claimed) CheckTails(position, data, length, previous, 0);

    // A sector the pretest found no type may start at is not recognised:
    // Recognize would find none there (the answer holds for any span that
    // starts with the sector).
    uint8_t answer = m_sectorRecognizer != nullptr && length >= kSector ? PretestAnswer(position) : 0;
    // Without one, a run of equal sectors (blank or erased space, a fill)
    // takes the answer once, at its second sector, and keeps it: the answer
    // depends on the sector's bytes alone.
    if (answer == 0 && m_sectorRecognizer != nullptr && previous && length >= kSector &&
        std::memcmp(data, data - kSector, kSector) == 0) {
        if (m_runPosition != position - int64_t(kSector))
            m_runAnswer = m_sectorRecognizer->MayStartInSector(data) ? kSectorMayStart : kSectorNoStart;
        m_runPosition = position;
        answer = m_runAnswer;
    }
    const bool noStart = answer == kSectorNoStart;
    FileTypeMatch result;
    // (inside a claim, a text only by a signature of its own: the other
    // starts found by the text types' looks are dropped)
    const CRFileType* type = nullptr;
    if (claimed && m_sectorRecognizer != nullptr && !noStart) {
        type = m_sectorRecognizer->RecognizeNoText(CBufRef(data, length), &result);
        if (type == nullptr) type = TextOfItsOwnSignature(data, length, &result);
    } else if (m_recognizer != nullptr && !noStart) {
        type = m_recognizer->Recognize(CBufRef(data, length), &result);
    }
    // Inside a file carved at the length its structure gave, a signature
    // is a part of that file, not a start.
    if (type == nullptr || position < m_group.CarvedEnd()) {
        type = nullptr;
        result.typeId = 0;
    }
    const uint32_t typeFlags = type != nullptr ? type->GetFlags() : 0;
    const bool text = (typeFlags & (TXT_ANSI | TXT_UNICODE)) != 0;
    // A weak signature, or a sparse header, whose structure its parser
    // checks whole from here (a BMP or an AVI whose size fields agree with
    // what they hold) is as good a start as a strong, dense one.
    // A strong start is asked only while a length its header stated is
    // open, which only a checked start cuts.
    const bool strong = result.typeId != 0 && StartBoundsGuesses(data, length, result.weight);
    const bool typeChecked = result.typeId != 0 && !text && (typeFlags & HAS_CHECK) != 0;
    const bool verified = result.typeId != 0 && !text && !typeChecked && (!strong || HeaderStatedOpen()) &&
                          ParserChecksStart(type, result, data, length, strong ? 1 : kCheckedFloor);
    // A text of a signature of its own whose walk checks it (an RTF's
    // groups) is a start as a checked file of another kind is: no pixels,
    // samples or frames hold one at a sector's start.
    const bool checkedText = text && strong && ParserChecksStart(type, result, data, length, 1);
    if (claimed && (result.typeId == 0 || (text && !checkedText) || (!strong && !verified && !typeChecked)))
        return kSector;

    // (text inside a file whose header stated its size is a part of it)
    const bool refused = text && (!TextLongEnough(data, length, (typeFlags & TXT_UNICODE) != 0) ||
                                  (!checkedText && (position < m_group.StatedEnd() || position < m_group.ClaimEnd())));
    // A start its type's check accepted ends the guesses before it however
    // little its signature weighs (a Matroska, another guess). Text starts
    // do not yet: pixels and samples of the guessed files read as short
    // texts often enough to cut the pictures short.
    const bool checked = typeChecked || verified || checkedText;
    // (a weak signature's check, of a few frames, may pass inside the frames
    // of a video a header sized; it cuts no such length)
    uint32_t step = ProcessOpenFiles(position, data, length, previous, &result, checked,
                                     verified || checkedText || (typeChecked && strong));
    if (step != 0) return step;
    if (result.typeId == 0 || refused) return 0;

    REC_FILETYPE item{};
    item.SetPosition(position - int64_t(result.windowStart));
    item.SetTypeId(result.typeId);
    item.SetFid(result.weight);
    item.SetFlags(kFtOpen);
    if (result.size != kUnknownFileSize) {
        item.SetLength(int64_t(result.size));
        item.SetFlags(kFtHeader);
        if (result.size < uint64_t(INT64_MAX) - uint64_t(item.GetPosition()))
            m_group.NoteStatedEnd(item.GetPosition() + int64_t(result.size));
    } else {
        item.SetLength(int64_t(result.windowStart) + kSector);
    }
    if (!m_group.AppendFileStart(item)) {
        item.Release();
        return 0;
    }
    if ((!text || checkedText) && (strong || checked)) NoteInnerFind(item.GetPosition(), checked);

    CADynArray<SOpenFileEntry>& open = m_group.OpenFiles();
    SOpenFileEntry entry{m_group.GetCount() - 1, type != nullptr ? type->GetId() : 0, typeFlags, nullptr};
    if (type != nullptr) entry.parser = type->CreateParser(CBufRef(data, length), result.windowStart);
    if (entry.parser != nullptr) entry.parser->typeId = result.typeId;
    if (open.Count() >= kMaxOpenFiles) RemoveOpenFile(0);
    const bool parsed = entry.parser != nullptr;
    if (!open.Append(entry)) {
        delete entry.parser;
        return kSector;
    }
    if (!parsed) NoteClaims();  // (a parsed file's first feeding notes them)

    if (type != nullptr && type->GetId() != 0 && (typeFlags & HAS_TAIL) != 0 &&
        (IsUserFileType(type->GetId()) || WeightGreater(type->GetSignatureWeight(false), MakeWeight(1, 25)))) {
        CADynArray<const CRFileType*>& tails = m_group.Tails();
        bool listed = false;
        for (const CRFileType* tail : tails) listed = listed || (tail != nullptr && tail->GetId() == type->GetId());
        if (!listed) {
            if (tails.Count() >= kMaxOpenTails) tails.RemoveItems(0, 1);
            if (tails.Append(type)) CheckTails(position, data, length, previous, tails.Count() - 1);
        }
    }

    step = 0;
    if (parsed) {
        step = ProcessOpenFiles(position, data, length, previous, nullptr);
        if (step > kSector && m_group.Tails().Count() != 0) {
            for (uint32_t k = kSector; k < step && k < length; k += kSector)
                CheckTails(position + k, data + k, length - k, previous, 0);
        }
    }
    return step != 0 ? step : kSector;
}

uint32_t CRFileTypesScanner::ProcessOpenFiles(int64_t position, const uint8_t* data, uint32_t length, bool previous,
                                              const FileTypeMatch* result, bool checked, bool cutsStated) noexcept
{
    CADynArray<SOpenFileEntry>& open = m_group.OpenFiles();
    if (open.Count() == 0) {
        m_group.SetClaim(0, 0);
        return 0;
    }

    const bool given = result != nullptr && result->typeId != 0;
    bool accept = false;
    bool embedded = false;
    // bounds: the start ends every guessed file before it, whatever bytes
    // precede it. The slack after a file's end (the rest of its last
    // sector, the free space after it) holds whatever the disk held before,
    // so a start that follows nonzero bytes is no sign of an embedded file;
    // a guess that ran over it would claim the next file and all after it.
    bool bounds = false;
    if (given && !previous) {
        accept = bounds = true;
    } else if (given) {
        accept = true;
        for (int i = 1; i <= 8; ++i) accept = accept && data[-i] == 0;
        embedded = !accept;
        bounds = StartBoundsGuesses(data, length, result->weight);
        accept = accept && bounds;
        bounds = bounds || checked;
    }

    uint32_t extent = 0;
    CADynArray<uint32_t> doomed;
    for (uint32_t i = 0; i < open.Count();) {
        SOpenFileEntry& entry = open[i];
        const uint32_t count = m_group.GetCount();
        if (entry.itemIndex >= count) {
            RemoveOpenFile(i);
            continue;
        }
        REC_FILETYPE* item = m_group.WriterItem(entry.itemIndex);
        const int64_t start = item->GetPosition();
        const int64_t oldLength = item->GetLength();
        const uint32_t oldType = item->GetTypeId();
        const uint16_t oldFlags = item->GetFlags();
        const bool same = given && oldType == result->typeId;
        const bool close = accept || (given && (entry.typeFlags & (TXT_ANSI | TXT_UNICODE)) != 0) ||
                           (same && (entry.typeFlags & END_AT_SAME_TYPE) != 0);
        const bool continuation = embedded && same && (entry.typeFlags & CONTINUE_SAME_TYPE) != 0;
        const uint32_t itemIndex = entry.itemIndex;
        bool leaves = false;
        bool removed = false;

        // A parser that only marks an end reads the find sector by sector and claims nothing:
        // the find stays open to the next accepted start, which ends it at the last mark before it.
        // Once a mark is seen, any start found after it ends the find, an
        // embedded one too: a file that follows the last mark is more likely
        // a file of its own than a part of this one.
        uint64_t marked = 0;
        bool markClose = false;
        // A document that has shown no mark yet is a guess: a start that bounds
        // guesses ends it unless the document may hold the file there.
        bool unmarked = false;
        // Starts recorded inside a file that ends at its mark were parts of it.
        auto doomInsideMark = [&]() {
            DoomStartsIn(m_group, count, itemIndex, start + 1, start + int64_t(marked), doomed);
        };
        if (CRFTParser* parser = entry.parser; parser != nullptr && parser->endAtLastMark) {
            uint32_t state = kFeedContinue;
            markClose = given && parser->fileSize != 0 && !WeightGreater(MakeWeight(1, 15), result->weight);
            if (!close && !markClose)
                state = parser->Feed(uint64_t(position - start),
                                     CBufRef(const_cast<uint8_t*>(data), length < kSector ? length : kSector));
            marked = parser->fileSize;
            if (state == kFeedStop && parser->endUnknown) marked = 0;
            unmarked = marked == 0 && previous && !parser->MayEmbedAfter(data - 8, 8);
            if (state == kFeedStop && parser->typeId == 0) {
                // The parser rejected the file (a header none of its format's): no find.
                InsertSorted(doomed, itemIndex);
                removed = leaves = true;
            } else if (state == kFeedEndFound && marked != 0) {
                ChangeItem(itemIndex, [&](REC_FILETYPE& changed) {
                    changed.SetLength(int64_t(marked));
                    changed.SetFlags(kFtTail);
                });
                doomInsideMark();
                leaves = true;
            }
            if (state != kFeedContinue) {
                delete entry.parser;
                entry.parser = nullptr;
            }
        }

        if (entry.statedEnd != 0 && !leaves) {
            // A finished structure's stated end, not checked: past it the
            // file is settled; a find inside it cut it already.
            leaves = position >= entry.statedEnd;
        } else if (CRFTParser* parser = leaves ? nullptr : entry.parser; parser != nullptr && !parser->endAtLastMark) {
            const uint64_t d = uint64_t(position - start);
            const uint64_t checkedBefore = parser->verifiedEnd;
            const uint32_t state = parser->Feed(d, CBufRef(const_cast<uint8_t*>(data), length));
            const uint64_t after = parser->nextOffset;
            const bool ahead = after > d && !parser->endUnknown;  // the walk wants bytes past here
            const bool broke = state == kFeedStop && parser->endCut && parser->typeId != 0;
            const bool ended = state != kFeedContinue && parser->typeId != 0 && !parser->endUnknown && !broke;
            // The scan steps over what the walk has checked; what it only
            // claims (a chunk's or a box's body) is still looked at for
            // starts, which cut the file unless a check past them follows.
            const uint64_t brokeAt = broke ? BrokenEnd(entry, start, d, checkedBefore, data, length) : 0;
            uint64_t checked = parser->endUnknown ? 0 : broke ? brokeAt : parser->verifiedEnd;
            // A size the structure gave, checked to within its last sector
            // (no sector start left unchecked inside it), is whole.
            const bool whole = ended && parser->fileSize != 0 && SectorAtOrAfter(checked) >= parser->fileSize;
            if (whole && parser->fileSize > checked) checked = parser->fileSize;
            const uint64_t lookedCut = whole ? LookedAtCut(entry, start, d, data, length) : 0;
            if (lookedCut != 0) checked = lookedCut;
            uint64_t covered = checked > d ? checked - d : 0;
            if (checked > checkedBefore) {
                // Starts recorded inside what this feeding checked were parts of the file.
                const int64_t to = start + int64_t(checked);
                DoomStartsIn(m_group, count, itemIndex, start + int64_t(checkedBefore), to, doomed);
                if (entry.inner >= 0 && entry.inner < to) entry.inner = -1;
            }
            const bool cutInside =
                entry.inner > start &&
                (parser->endUnknown || (ended && !whole && uint64_t(entry.inner - start) < parser->fileSize));
            if (broke || lookedCut != 0) {
                // The structure broke off after a checked part, or another file starts among the
                // bytes it only looked at: the file is that part, as a guess; what follows is not.
                SetGuess(itemIndex, int64_t(broke ? brokeAt : lookedCut), parser->typeId);
                if (const uint32_t time = parser->contentTime; time != 0)
                    ChangeItem(itemIndex, [&](REC_FILETYPE& changed) { changed.SetCreationTime(time); });
                leaves = true;
            } else if (cutInside) {
                // A find lies inside what the structure claimed, and the
                // structure failed or ended without a check past it: the
                // file is cut at the find, as a guess.
                const int64_t cut = entry.inner;
                const uint32_t typeId = parser->typeId != 0 ? parser->typeId : oldType;
                ChangeItem(itemIndex, [&](REC_FILETYPE& changed) {
                    changed.SetLength(cut - start);
                    changed.SetFlags(kFtCut);
                    changed.SetTypeId(typeId);
                });
                covered = 0;
                leaves = true;
            } else if (state == kFeedStop && parser->endUnknown && parser->typeId != 0) {
                // The structure failed its check: the find goes on as one without parser.
                delete entry.parser;
                entry.parser = nullptr;
            } else if (state == kFeedStop || state == kFeedEndFound || (!ahead && close)) {
                // A file whose structure gave its size and was checked to
                // it is carved at that length: nothing inside it starts a
                // file of its own (a picture's pixels are no text), so the
                // scan steps over it.
                if (whole && parser->fileSize > d) m_group.NoteCarvedEnd(start + int64_t(parser->fileSize));
                // An end found on the look-ahead past this buffer's data
                // holds only if data follows (zeros pad the disk's end).
                const uint64_t data = uint64_t(m_group.ScannedEnd() - start);
                if (ended && (parser->nextOffset > data || (parser->endByAbsence && parser->fileSize >= data)))
                    m_group.NoteEndPastData(start);
                // A size stated but not checked to holds unless a find turns up inside it.
                const bool stated =
                    ended && !whole && parser->fileSize > d && parser->fileSize < uint64_t(INT64_MAX) - uint64_t(start);
                covered = RoundUpSector(covered);
                if (parser->typeId == 0) {
                    InsertSorted(doomed, itemIndex);
                    removed = true;
                } else {
                    const uint64_t size = parser->fileSize;
                    const uint64_t reached = parser->nextOffset;
                    const uint32_t typeId = parser->typeId;
                    const uint32_t time = parser->contentTime;
                    ChangeItem(itemIndex, [&](REC_FILETYPE& changed) {
                        if (size != 0) {
                            changed.SetLength(int64_t(size));
                            changed.SetFlags(reached < size || stated ? kFtHeader : kFtVerified);
                        }
                        changed.SetTypeId(typeId);
                        if (time != 0) changed.SetCreationTime(time);
                    });
                }
                leaves = true;
                if (stated && !removed) {
                    entry.statedEnd = start + int64_t(parser->fileSize);
                    delete entry.parser;
                    entry.parser = nullptr;
                    leaves = false;
                }
            }
            if (covered > extent) extent = covered > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(covered);
        }
        if (!leaves && entry.statedEnd == 0 && (entry.parser == nullptr || entry.parser->endAtLastMark)) {
            const uint16_t f = uint16_t(oldFlags & 7);
            if (f == kFtOpen)
                ChangeItem(itemIndex, [&](REC_FILETYPE& changed) {
                    changed.SetLength(marked != 0 ? int64_t(marked) : position - start);
                });
            const int64_t length0 = m_group.WriterItem(itemIndex)->GetLength();
            if ((close || markClose) && marked != 0) {
                ChangeItem(itemIndex, [&](REC_FILETYPE& changed) {
                    changed.SetLength(int64_t(marked));
                    changed.SetFlags(kFtTail);
                });
                doomInsideMark();
                leaves = true;
            } else if (close || (!continuation &&
                                 ((bounds && (entry.parser == nullptr ? f == kFtOpen || f == kFtCut : unmarked)) ||
                                  (cutsStated && entry.parser == nullptr && f == kFtHeader)))) {
                // (a guess; a length its header stated, nothing checked, ends
                // at a start its own checks accept)
                if (f != kFtVerified && start + length0 > position)
                    ChangeItem(itemIndex, [&](REC_FILETYPE& changed) {
                        changed.SetLength(position - start);
                        changed.SetFlags(kFtCut);
                    });
                leaves = true;
            } else if (continuation && start + length0 == position) {
                ChangeItem(itemIndex, [&](REC_FILETYPE& changed) { changed.SetLength(length0 + kSector); });
                if (extent < kSector) extent = kSector;
            }
        }

        if (!removed) {
            const REC_FILETYPE* now = m_group.WriterItem(itemIndex);
            if (now != nullptr &&
                (now->GetLength() != oldLength || now->GetTypeId() != oldType || now->GetFlags() != oldFlags))
                m_group.RecordChange(start, kScanChangeChanged);
        }
        if (leaves)
            RemoveOpenFile(i);
        else
            ++i;
    }

    for (uint32_t k = doomed.Count(); k-- > 0;) RemoveItemAndEntries(doomed[k]);
    NoteClaims();
    if (extent == 0) return 0;
    extent = extent / kSector * kSector;
    if (extent > kSector) {
        // The scan steps over the sectors another file covers; a parser that
        // marks an end still reads them (no start can be accepted there).
        const uint32_t over = extent < length ? extent : length;
        for (SOpenFileEntry& entry : open) {
            const REC_FILETYPE* item = m_group.WriterItem(entry.itemIndex);
            if (entry.parser != nullptr && entry.parser->endAtLastMark && item != nullptr)
                entry.parser->Feed(uint64_t(position - item->GetPosition()), CBufRef(const_cast<uint8_t*>(data), over));
        }
    }
    return extent < kSector ? kSector : extent;
}

void CRFileTypesScanner::SetGuess(uint32_t index, int64_t length, uint32_t typeId) noexcept
{
    ChangeItem(index, [&](REC_FILETYPE& changed) {
        changed.SetLength(length);
        changed.SetFlags(kFtCut);
        changed.SetTypeId(typeId);
    });
}

bool CRFileTypesScanner::HeaderStatedOpen() noexcept
{
    for (const SOpenFileEntry& entry : m_group.OpenFiles()) {
        const REC_FILETYPE* item = m_group.WriterItem(entry.itemIndex);
        if (entry.parser == nullptr && entry.statedEnd == 0 && item != nullptr && (item->GetFlags() & 7) == kFtHeader)
            return true;
    }
    return false;
}

void CRFileTypesScanner::NoteClaims() noexcept
{
    // A parser that marks an end reads every sector, and a guess grows
    // with each: no sector is passed over while one is open (the claim
    // still keeps text starts out).
    int64_t claimEnd = 0;
    int64_t feedAt = INT64_MAX;
    for (const SOpenFileEntry& entry : m_group.OpenFiles()) {
        const REC_FILETYPE* item = m_group.WriterItem(entry.itemIndex);
        if (item == nullptr) continue;
        const CRFTParser* parser = entry.parser;
        if ((parser != nullptr && parser->endAtLastMark) || (parser == nullptr && entry.statedEnd == 0)) {
            feedAt = 0;
            continue;
        }
        int64_t end = entry.statedEnd;
        if (parser != nullptr && !parser->endUnknown) {
            const uint64_t room = uint64_t(INT64_MAX) - uint64_t(item->GetPosition());
            end = item->GetPosition() + int64_t(parser->nextOffset < room ? parser->nextOffset : room);
            if (end < feedAt) feedAt = end;
        }
        if (end > claimEnd) claimEnd = end;
    }
    m_group.SetClaim(claimEnd, feedAt);
}

uint64_t CRFileTypesScanner::BrokenEnd(const SOpenFileEntry& entry, int64_t start, uint64_t d, uint64_t checkedBefore,
                                       const uint8_t* data, uint32_t length) const noexcept
{
    // A structure that broke off checked the bytes before the break only as
    // far as no other file starts there: the bytes that broke it overwrote
    // it somewhere before the break, and what they hold may decode for a
    // while (deflate data running on into the next file). A start its own
    // checks accept ends it, or one found inside the part the walk claimed;
    // inside the body the walk claimed last, before the break (the element
    // the cut fell in), a strong start does, as one inside any claim.
    const uint64_t size = entry.parser->fileSize;
    if (size <= d) return size;
    const uint64_t from = (checkedBefore > d ? checkedBefore - d : 0) + (d == 0 ? 1 : 0);
    const uint64_t claimed = entry.parser->verifiedEnd;
    const uint64_t strongFrom = claimed > d ? claimed - d : 0;
    uint64_t end =
        d + FirstCheckedStart(start + int64_t(d), data, length, from, size - d, strongFrom < from ? from : strongFrom);
    if (entry.inner > start && uint64_t(entry.inner - start) < end) end = uint64_t(entry.inner - start);
    return end;
}

uint64_t CRFileTypesScanner::LookedAtCut(const SOpenFileEntry& entry, int64_t start, uint64_t d, const uint8_t* data,
                                         uint32_t length) const noexcept
{
    const CRFTParser* parser = entry.parser;
    const uint64_t from = parser->lookedFrom, to = parser->lookedTo;
    if (to <= from) return 0;
    // (one found in an earlier buffer, its own checks accepted; the others
    // in this one, which holds the walk's end)
    const uint64_t inner = entry.inner > start ? uint64_t(entry.inner - start) : 0;
    if (entry.innerChecked && inner >= from && inner < to) return inner;
    if (to <= d) return 0;
    const uint64_t first = from > d ? from - d : (d == 0 ? 1 : 0);
    const uint64_t at = FirstCheckedStart(start + int64_t(d), data, length, first, to - d, to - d);
    return at < to - d ? d + at : 0;
}

uint64_t CRFileTypesScanner::FirstCheckedStart(int64_t position, const uint8_t* data, uint32_t length, uint64_t from,
                                               uint64_t to, uint64_t strongFrom) const noexcept
{
    if (m_recognizer == nullptr) return to;
    for (uint64_t at = (from + kSector - 1) / kSector * kSector; at < to && at + kSector <= length; at += kSector) {
        // (a sector the pretest found no type may start at is none)
        if (m_sectorRecognizer != nullptr && PretestAnswer(position + int64_t(at)) == kSectorNoStart) continue;
        const uint8_t* sector = data + at;
        const uint32_t rest = length - uint32_t(at);
        FileTypeMatch result;
        const CRFileType* type = m_recognizer->Recognize(CBufRef(sector, rest), &result);
        if (type == nullptr || result.typeId == 0) continue;
        // (a text counts by a signature of its own, as an RTF's: plain text
        // is no start among decoded bytes)
        const bool strong = StartBoundsGuesses(sector, rest, result.weight);
        const bool text = (type->GetFlags() & (TXT_ANSI | TXT_UNICODE)) != 0;
        if (text && !strong) continue;
        if (!text && strong && at >= strongFrom) return at;
        if ((type->GetFlags() & HAS_CHECK) != 0 ||
            ParserChecksStart(type, result, sector, rest, strong ? 1 : kCheckedFloor))
            return at;
    }
    return to;
}

const CRFileType* CRFileTypesScanner::TextOfItsOwnSignature(const uint8_t* data, uint32_t length,
                                                            FileTypeMatch* result) const noexcept
{
    FileTypeMatch match;
    const CRFileType* type = m_sectorRecognizer->Recognize(CBufRef(data, length), &match);
    if (type == nullptr || (type->GetFlags() & (TXT_ANSI | TXT_UNICODE)) == 0 ||
        !StartBoundsGuesses(data, length, match.weight))
        return nullptr;
    *result = match;
    return type;
}

void CRFileTypesScanner::NoteInnerFind(int64_t at, bool checked) noexcept
{
    CADynArray<SOpenFileEntry>& open = m_group.OpenFiles();
    const uint32_t found = m_group.GetCount() - 1;  // the find itself, not opened yet
    for (uint32_t i = 0; i < open.Count();) {
        SOpenFileEntry& entry = open[i];
        const REC_FILETYPE* item = entry.itemIndex < found ? m_group.WriterItem(entry.itemIndex) : nullptr;
        const int64_t start = item != nullptr ? item->GetPosition() : at;
        if (start >= at) {
            ++i;
            continue;
        }
        if (entry.statedEnd > at) {
            // A finished structure's stated size runs over a start: the
            // file ends there, as a guess.
            const uint32_t index = entry.itemIndex;
            ChangeItem(index, [&](REC_FILETYPE& changed) {
                changed.SetLength(at - start);
                changed.SetFlags(kFtCut);
            });
            m_group.RecordChange(start, kScanChangeChanged);
            RemoveOpenFile(i);
            continue;
        }
        const CRFTParser* parser = entry.parser;
        const uint64_t d = uint64_t(at - start);
        if (parser != nullptr && !parser->endAtLastMark && !parser->endUnknown && entry.inner < 0 &&
            d >= parser->verifiedEnd && d < parser->nextOffset) {
            entry.inner = at;
            entry.innerChecked = checked;
        }
        ++i;
    }
    NoteClaims();
}

void CRFileTypesScanner::CheckTails(int64_t position, const uint8_t* data, uint32_t length, bool previous,
                                    uint32_t first) noexcept
{
    CADynArray<const CRFileType*>& tails = m_group.Tails();
    if (tails.Count() == 0 || data == nullptr || length < kSector) return;
    uint32_t last = kSector;
    while (last > 0 && data[last - 1] == 0) --last;
    const uint8_t* matched = previous ? data - kSector : data;
    const uint32_t prefix = previous ? kSector : 0;

    CADynArray<SOpenFileEntry>& open = m_group.OpenFiles();
    for (uint32_t k = first; k < tails.Count();) {
        const CRFileType* tail = tails[k];
        // A built-in tail is looked for where the sector's content ends
        // (the zeros after a file's end), a user type's end signature
        // anywhere in the sector: what follows the file's end is whatever
        // the disk holds there, and its first match ends the file.
        const bool anywhere = tail != nullptr && IsUserFileType(tail->GetId());
        if (tail == nullptr || (last == 0 && !anywhere)) {
            ++k;
            continue;
        }
        const uint64_t wanted = uint64_t(last) + tail->GetTailSlack();
        const uint32_t limit = anywhere || wanted >= kSector ? kSector : uint32_t(wanted);
        uint32_t at = 0;
        bool found = false;
        for (uint32_t j = anywhere ? 1 : last; j <= limit && !found; ++j) {
            FileTypeMatch match;
            if (tail->Match(CBufRef(const_cast<uint8_t*>(matched), prefix + j), &match, false)) {
                found = true;
                at = j;
            }
        }
        if (!found) {
            ++k;
            continue;
        }
        const uint32_t typeId = tail->GetId();
        for (uint32_t i = 0; i < open.Count();) {
            SOpenFileEntry& entry = open[i];
            if (entry.typeId != typeId) {
                ++i;  // other types stay open and do not stop the check
                continue;
            }
            if (entry.itemIndex >= m_group.GetCount()) {
                delete entry.parser;
                open.RemoveItems(i, 1);
                continue;
            }
            const int64_t start = m_group.WriterItem(entry.itemIndex)->GetPosition();
            const int64_t size = position + at - start;
            if (size <= 0) {
                ++i;
                continue;
            }
            ChangeItem(entry.itemIndex, [&](REC_FILETYPE& changed) {
                changed.SetLength(size);
                changed.SetFlags(kFtTail);
            });
            m_group.RecordChange(start, kScanChangeChanged);
            delete entry.parser;
            open.RemoveItems(i, 1);
        }
        tails.RemoveItems(k, 1);
    }
}

void CRFileTypesScanner::RemoveOpenFile(uint32_t index) noexcept
{
    CADynArray<SOpenFileEntry>& open = m_group.OpenFiles();
    if (index >= open.Count()) return;
    const uint32_t typeId = open[index].typeId;
    delete open[index].parser;
    open.RemoveItems(index, 1);
    for (const SOpenFileEntry& entry : open)
        if (entry.typeId == typeId) return;
    CADynArray<const CRFileType*>& tails = m_group.Tails();
    for (uint32_t k = 0; k < tails.Count();) {
        if (tails[k] != nullptr && tails[k]->GetId() == typeId)
            tails.RemoveItems(k, 1);
        else
            ++k;
    }
}

void CRFileTypesScanner::RemoveItemAndEntries(uint32_t index) noexcept
{
    const REC_FILETYPE* item = m_group.WriterItem(index);
    if (item == nullptr) return;
    m_group.RecordChange(item->GetPosition(), kScanChangeRemoved);
    {
        ScopedExclusiveLock exclusive(m_group.RWLock());
        m_group.RemoveItemHeld(index);
    }
    CADynArray<SOpenFileEntry>& open = m_group.OpenFiles();
    for (uint32_t i = 0; i < open.Count();) {
        if (open[i].itemIndex == index) {
            RemoveOpenFile(i);
            continue;
        }
        if (open[i].itemIndex > index) --open[i].itemIndex;
        ++i;
    }
}

CRFsScanner* CRFileTypesHndlrScan::CreateScanner(uint32_t, IRInterface* owner) noexcept
{
    return new (std::nothrow) CRFileTypesScanner(GetName(), owner);
}

CRFileTypesHndlrScan& GetFileTypesScanHandler() noexcept
{
    static CRFileTypesHndlrScan handler;
    return handler;
}

bool RegisterFileTypesScanHandler() noexcept
{
    // Once: a registry that holds the handler already keeps it.
    CTSubjDatabaseImp<CRScanHandler>& handlers = GetScanHandlerDatabase();
    for (uint32_t i = 0; i < handlers.GetCount(); ++i)
        if (handlers.Get(i) == &GetFileTypesScanHandler()) return true;
    handlers.Add(&GetFileTypesScanHandler(), kScanPriorityFileTypes);
    return true;
}
