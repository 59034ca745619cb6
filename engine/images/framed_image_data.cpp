/*
 * Keeps the table of contents as one array whose first m_loadedCount entries came from the archive
 * and are sorted. Load, run by the constructor, works backwards from the archive's end: locator
 * frame, table frame, then a sorted insert per record. FindEntry bisects that sorted part, while
 * the builder appends new entries behind it, so these are written out but not found by lookups.
 * WriteObjectTable writes the whole array, then the locator, then finishes the archive.
 */
#include "engine/images/framed_image_data.h"

#include <cstring>
#include <new>

#include "engine/io/cached_io.h"
#include "engine/runtime/byte_order.h"

namespace {

// The sort key: object number, then the low 7 bits of the kind.
inline bool KeyLess(uint32_t numberA, uint32_t kindA, uint32_t numberB, uint32_t kindB) noexcept
{
    if (numberA != numberB) return numberA < numberB;
    // The mask makes a frame type and its kind the same key: 0x90 & 0x7F is 16.
    return (kindA & 0x7F) < (kindB & 0x7F);
}

}  // namespace

CRFramedImageDataReaderImp::CRFramedImageDataReaderImp(ImgStatus* status, CRArchive* archive,
                                                       const uint8_t keyMaterial[40]) noexcept
    : m_archive(archive)
{
    if (keyMaterial != nullptr) {
        SetFrameKeyMaterial(&m_settings, keyMaterial);
    }
    // Set before Load, which copies m_settings into the frame it reads with.
    m_settings.flags = 0;
    m_settings.level = 0;
    Load(status);
}

CRFramedImageDataReaderImp::~CRFramedImageDataReaderImp() { delete m_archive; }

void CRFramedImageDataReaderImp::Load(ImgStatus* status) noexcept
{
    if (m_archive == nullptr) {
        status->Set(kImageDataNoArchive);
        return;
    }
    const uint64_t size = m_archive->GetSize();
    // Must precede the subtraction below, which would wrap for a smaller archive. The builder
    // takes this code to mean a new archive.
    if (size < kObjectTableLocatorSize) {
        status->Set(kImageDataTooShort);
        return;
    }
    CImgFrame frame;
    frame.settings = m_settings;
    if (!frame.ReadFrame(m_archive, size - kObjectTableLocatorSize, kObjectTableLocatorSize, status)) return;
    if ((frame.frameType & 0x7F) != kObjectTableLocatorType) {
        status->Set(kImageDataWrongType);
        return;
    }
    if (frame.dataSize != 12) {
        status->Set(kImageDataBadLocator);
        return;
    }
    const uint64_t tableOffset = LeN(frame.data + kTableLocatorOffset, 8);
    const uint32_t tableLength = uint32_t(LeN(frame.data + kTableLocatorLength, 4));
    const uint64_t before = size - kObjectTableLocatorSize;
    // Written without a sum, so a huge offset cannot wrap: of 1000 bytes, before is 976 and a
    // table at 900 may take at most 76.
    if (tableOffset > before || tableLength > before - tableOffset) {
        status->Set(kImageDataTableOutside);
        return;
    }
    // The frame is reused here, so the locator's two values had to be copied out first.
    if (!frame.ReadFrame(m_archive, tableOffset, tableLength, status)) return;
    if ((frame.frameType & 0x7F) != kObjectTableFrameType) {
        status->Set(kImageDataWrongType);
        return;
    }
    // Trailing bytes short of a record are ignored: 50 bytes give 2 entries.
    const uint32_t n = frame.dataSize / kObjectTableEntrySize;
    if (n == 0) {
        status->Set(kImageDataEmptyTable);
        return;
    }
    if (!m_entries.Init(n)) {
        status->Set(OutOfMemoryStatus(uint64_t(n) * sizeof(ImageObjectEntry), kSiteImageEntries));
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* record = frame.data + uint64_t(i) * kObjectTableEntrySize;
        ImageObjectEntry entry;
        entry.frameOffset = LeN(record + kTableEntryFrameOffset, 8);
        entry.frameLength = uint32_t(LeN(record + kTableEntryFrameLength, 4));
        entry.objectNumber = uint32_t(LeN(record + kTableEntryObject, 4));
        entry.kind = uint32_t(LeN(record + kTableEntryKind, 4));
        // Equal keys go behind those already held, so FindEntry later returns the one that came
        // first in the table.
        uint32_t lo = 0;
        uint32_t hi = m_entries.Count();
        while (lo < hi) {  // first entry with a greater key
            const uint32_t mid = lo + (hi - lo) / 2;
            const ImageObjectEntry& held = m_entries[mid];
            if (KeyLess(entry.objectNumber, entry.kind, held.objectNumber, held.kind))
                hi = mid;
            else
                lo = mid + 1;
        }
        if (!m_entries.InsertItems(&entry, lo, 1)) {
            // A table that cannot be held whole is not served in part.
            status->Set(
                OutOfMemoryStatus((uint64_t(m_entries.Count()) + 1) * sizeof(ImageObjectEntry), kSiteImageEntries));
            return;
        }
        // Both sides add 1 so that the initial 0xFFFFFFFF wraps to 0 and means no number yet: a
        // first object 5 compares 6 > 0 and is taken, a following 3 compares 4 > 6 and is not.
        if (entry.objectNumber + 1 > m_loadedMax + 1) m_loadedMax = entry.objectNumber;
    }
    // Set last, so lookups find nothing after a failed load.
    m_loadedCount = m_entries.Count();
    status->Clear();
}

void CRFramedImageDataReaderImp::WriteObjectTable(ImgStatus* status) noexcept
{
    if (status != nullptr) status->Set(kImageDataNotSupported);
}

// Bounded by the loaded count, so entries appended by the builder are out of reach. The out
// pointers may be null, and the kind comes back with its top bit intact.
bool CRFramedImageDataReaderImp::GetEntry(uint32_t index, ImageFrameLocation* location, uint32_t* objectNumber,
                                          uint8_t* kind) noexcept
{
    if (index >= GetLoadedEntryCount()) return false;
    const ImageObjectEntry& entry = m_entries[index];
    if (location != nullptr) *location = {entry.frameOffset, entry.frameLength};
    if (objectNumber != nullptr) *objectNumber = entry.objectNumber;
    if (kind != nullptr) *kind = uint8_t(entry.kind);
    return true;
}

uint32_t CRFramedImageDataReaderImp::FindEntry(uint32_t objectNumber, uint8_t kind) noexcept
{
    uint32_t lo = 0;
    uint32_t hi = m_loadedCount;
    while (lo < hi) {  // first entry not less than the key
        const uint32_t mid = lo + (hi - lo) / 2;
        const ImageObjectEntry& held = m_entries[mid];
        if (KeyLess(held.objectNumber, held.kind, objectNumber, kind))
            lo = mid + 1;
        else
            hi = mid;
    }
    // The search may stop past the end or on a larger key: with objects 5 and 7 loaded, looking
    // for 6 stops on 7.
    if (lo >= m_loadedCount || m_entries[lo].objectNumber != objectNumber ||
        (m_entries[lo].kind & 0x7F) != (kind & 0x7Fu))
        return kNoImageEntry;
    return lo;
}

bool CRFramedImageDataReaderImp::LocateObject(uint32_t objectNumber, uint8_t kind,
                                              ImageFrameLocation* location) noexcept
{
    const uint32_t index = FindEntry(objectNumber, kind);
    if (index == kNoImageEntry) return false;
    uint32_t number = 0;
    uint8_t found = 0;
    ImageFrameLocation where;
    if (!GetEntry(index, &where, &number, &found)) return false;
    if (number != objectNumber || (found & 0x7F) != (kind & 0x7F)) return false;
    if (location != nullptr) *location = where;
    return true;
}

uint32_t CRFramedImageDataReaderImp::AddEntry(uint32_t, uint8_t, const ImageFrameLocation&) noexcept
{
    return kNoImageEntry;
}

bool CRFramedImageDataReaderImp::RemoveEntry(uint32_t) noexcept { return false; }

CRFramedImageDataBuilderImp::CRFramedImageDataBuilderImp(ImgStatus* status, CRArchive* archive,
                                                         const uint8_t keyMaterial[40]) noexcept
    : CRFramedImageDataReaderImp(status, archive, keyMaterial)
{
    if (status->code == kImageDataNoArchive) status->Set(kImageBuilderNoArchive);
    m_maxNumber = m_loadedMax;
    // The base constructor has already run Load. An archive too short for a locator becomes an
    // empty table and success, with 0 in place of the unset maximum; other errors stay and make
    // MakeImageData fail.
    if (status->code == kImageDataTooShort) {
        status->Clear();
        m_maxNumber = 0;
    }
}

// Appends without sorting or looking for duplicates. The returned index moves down when a lower
// entry is removed.
uint32_t CRFramedImageDataBuilderImp::AddEntry(uint32_t objectNumber, uint8_t kind,
                                               const ImageFrameLocation& location) noexcept
{
    const ImageObjectEntry entry{location.offset, location.length, objectNumber, kind};
    if (!m_entries.Append(entry)) return kNoImageEntry;
    if (objectNumber + 1 > m_maxNumber + 1) m_maxNumber = objectNumber;
    return GetEntryCount() - 1;
}

bool CRFramedImageDataBuilderImp::RemoveEntry(uint32_t index) noexcept
{
    if (index >= GetEntryCount()) return false;
    m_entries.RemoveItems(index, 1);
    // Keeps the sorted part exact: with 3 loaded of 5, removing index 1 leaves 2 loaded of 4.
    if (index < m_loadedCount) --m_loadedCount;
    return true;
}

void CRFramedImageDataBuilderImp::WriteObjectTable(ImgStatus* status) noexcept
{
    if (!StillOpen(status)) return;
    // Marked before the steps that can fail, so a failed write closes the object too.
    m_closed = 1;
    const uint32_t n = GetEntryCount();
    if (n == 0) {
        status->Clear();
        return;
    }
    const uint64_t length = uint64_t(n) * kObjectTableEntrySize;
    // The frame's dataSize has 32 bits, which allows 214748364 entries of 20 bytes.
    if (length > UINT32_MAX) {
        status->Set(OutOfMemoryStatus(length, kSiteImageEntries));
        return;
    }
    CADynArray<uint8_t> payload;
    if (!payload.MakeRoom(0, uint32_t(length))) {
        status->Set(OutOfMemoryStatus(length, kSiteImageEntries));
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* record = payload.Items() + uint64_t(i) * kObjectTableEntrySize;
        const ImageObjectEntry& entry = m_entries[i];
        PutLeN(record + kTableEntryFrameOffset, entry.frameOffset, 8);
        PutLeN(record + kTableEntryFrameLength, entry.frameLength, 4);
        PutLeN(record + kTableEntryObject, entry.objectNumber, 4);
        PutLeN(record + kTableEntryKind, entry.kind, 4);
    }
    CImgFrame frame;
    frame.settings = m_settings;
    frame.frameType = kObjectTableFrameType;
    frame.data = payload.Items();
    frame.dataSize = uint32_t(length);
    if (!frame.WriteFrame(m_archive, status)) return;
    // Takes the offset and length that WriteFrame has just left in frame, so the table must go
    // first. Load finds the locator by its distance from the end, so it must be the last frame.
    uint8_t locator[12];
    PutLeN(locator + kTableLocatorOffset, frame.frameOffset, 8);
    PutLeN(locator + kTableLocatorLength, frame.frameLength, 4);
    frame.settings.flags = 0;
    frame.frameType = kObjectTableLocatorType;
    frame.data = locator;
    frame.dataSize = sizeof locator;
    if (!frame.WriteFrame(m_archive, status)) return;
    m_archive->Finish(nullptr, 0, status);
}

namespace {

template <class T>
T* MakeImageData(ImgStatus* status, CRArchive* archive, const uint8_t keyMaterial[40]) noexcept
{
    if (status == nullptr) {
        delete archive;
        return nullptr;
    }
    auto* data = new (std::nothrow) T(status, archive, keyMaterial);
    if (data == nullptr) {
        // The constructor did not run, so nothing else owns the archive yet.
        delete archive;
        status->Set(OutOfMemoryStatus(sizeof(T), kSiteImageEntries));
        return nullptr;
    }
    if (status->code != 0) {
        // The destructor deletes the archive; deleting it here as well would free it twice.
        delete data;
        return nullptr;
    }
    return data;
}

}  // namespace

CRFramedImageDataReaderImp* CreateImageDataReader(ImgStatus* status, CRArchive* archive,
                                                  const uint8_t keyMaterial[40]) noexcept
{
    return MakeImageData<CRFramedImageDataReaderImp>(status, archive, keyMaterial);
}

CRFramedImageDataBuilderImp* CreateImageDataBuilder(ImgStatus* status, CRArchive* archive,
                                                    const uint8_t keyMaterial[40]) noexcept
{
    return MakeImageData<CRFramedImageDataBuilderImp>(status, archive, keyMaterial);
}
