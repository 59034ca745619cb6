/*
 * Presents the volume files of one archive as a single run of bytes. Opening starts from the
 * provider's base name, follows the numbered volumes upward, and takes each volume's share of the
 * data from a table stored at the end of the last one. Every volume has an entry in m_table, and
 * reads map an archive offset to an entry, reopen its file when it is closed, and turn to the
 * callback when a volume is missing or a read falls short. Entries are opened under m_tableLock,
 * while m_usersLock guards the user counts that keep a volume open during a read.
 */
#include "engine/images/archive_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/io/cached_io.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/status_codes.h"

namespace {

constexpr uint16_t kSiteTable = 0x3011;

// The copy comes from malloc because CloseEntry releases names with free. The result is null when
// memory runs out.
char16_t* CopyName(const char16_t* name) noexcept
{
    uint32_t n = 0;
    while (name[n] != 0) ++n;
    char16_t* copy = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
    if (copy != nullptr) std::memcpy(copy, name, (n + 1) * sizeof(char16_t));
    return copy;
}

}  // namespace

// Takes ownership of the provider and a reference on the callback, both given back in the
// destructor. The name set is allocated without exceptions, so a failure shows up as a null
// m_names that Construct and OpenVolume check. With openNow false no volume is opened and status
// is left untouched.
CRArchiveReader::CRArchiveReader(ImgStatus* status, CArcGetFiles* provider, CRMultiVolImgCallback* callback,
                                 bool openNow) noexcept
    : m_provider(provider), m_callback(callback)
{
    m_names = new (std::nothrow) VolumeNameSet(provider != nullptr && provider->IsCaseSensitive());
    if (m_callback != nullptr) m_callback->AddRef();
    if (openNow) Construct(status);
}

// Builds the whole table before any read. Each early return leaves an error in status, which is
// how CreateArchiveReader learns that the object must be deleted.
void CRArchiveReader::Construct(ImgStatus* status) noexcept
{
    if (m_provider == nullptr) {
        status->Set(kArchiveNoProvider);
        return;
    }
    if (m_names == nullptr) {
        status->Set(0xA1003000);
        return;
    }
    m_names->AddVolumeName(-1, m_provider->GetBaseName());
    if (!OpenVolume(-1, status, nullptr)) return;
    // Volumes are tried one after another until one fails to open, and that failure just ends the
    // series, so it goes to a local status. If the base name turned out to be volume 3, the table
    // already has three entries and the next try is volume 4.
    while (m_table.Count() < kMaxVolumeNumber) {
        ImgStatus local;
        local.context = status->context;
        if (!OpenVolume(int64_t(m_table.Count()) + 1, &local, nullptr)) break;
    }
    // A size of 0 means the table gave the volume no data, as with a closing volume that holds
    // just the table, padding and trailer. Such entries at the end are dropped so that the last
    // one left marks the end of the data.
    while (m_table.Count() != 0 && m_table[m_table.Count() - 1].size == 0) {
        CloseEntry(&m_table[m_table.Count() - 1]);
        m_table.RemoveItems(m_table.Count() - 1, 1);
    }
    // The total stays 0 when no opened volume supplied a valid table, since sizes come from there
    // alone.
    if (GetSize() == 0) {
        status->Set(kStatusOpenLastVolumeFirst);
        return;
    }
    // Fills the gaps left when a later volume was opened first or ReadTable closed a file that was
    // too short. Failures are ignored here because Read asks for a closed volume when it needs
    // one.
    for (uint32_t v = m_table.Count(); v >= 1; --v) {
        if (m_table[v - 1].volume == nullptr) {
            ImgStatus local;
            OpenVolume(v, &local, nullptr);
        }
    }
    status->Clear();
}

// The second pass closes entries whatever their user count, so no read may still be running.
// Volumes go before the provider that opened them.
CRArchiveReader::~CRArchiveReader()
{
    CloseIdleVolumes();
    for (uint32_t i = 0; i < m_table.Count(); ++i) CloseEntry(&m_table[i]);
    m_table.Free();
    delete m_provider;
    if (m_callback != nullptr) m_callback->Release();
    delete m_names;
}

// Start, size, header size and failure code stay in the entry, so the same volume can be reopened
// and checked against its known size.
void CRArchiveReader::CloseEntry(VolumeEntry* entry) noexcept
{
    delete entry->volume;
    entry->volume = nullptr;
    std::free(entry->name);
    entry->name = nullptr;
}

void CRArchiveReader::CloseIdleVolumes() noexcept
{
    ScopedCriticalSectionLock lock(m_usersLock);
    for (uint32_t i = 0; i < m_table.Count(); ++i) {
        if (m_table[i].volume != nullptr && m_table[i].users == 0) CloseEntry(&m_table[i]);
    }
}

// Loads the table of 8-byte data sizes, one per volume, that ends just before the padding and
// trailer of volume n and may begin in earlier volumes. Nothing in m_table or m_info changes until
// every entry has been read and checked. Runs under the lock taken by OpenVolume.
uint32_t CRArchiveReader::ReadTable(uint32_t n, const VolumeTrailer& trailer, uint32_t trailerSize) noexcept
{
    // What the open volumes from this one back hold, in 64 bits: a table
    // longer than that is not allocated. When every earlier volume is open
    // it cannot be real; when the walk met a volume that is not open (the
    // last volume opened first), the table may go on there: that volume
    // cannot be read yet.
    const uint64_t tableBytes = uint64_t(trailer.count) * 8;
    uint64_t available = 0;
    bool earlierClosed = false;
    // The index is signed so that the walk can pass volume 1 and stop at -1.
    for (int64_t m = int64_t(n) - 1; m >= 0; --m) {
        const VolumeEntry& e = m_table[uint32_t(m)];
        if (e.volume == nullptr) {
            earlierClosed = true;
            break;
        }
        if (e.volume->GetSize() > e.headerSize) available += e.volume->GetSize() - e.headerSize;
    }
    const uint64_t tail = uint64_t(trailer.padding) + trailerSize;
    // The 32-bit limit also keeps the cast of take and the 8 * j offsets below from overflowing.
    if (tableBytes > UINT32_MAX || tail > available) return kArchiveBadTable;
    if (tableBytes > available - tail) return earlierClosed ? kStatusReadFailed : kArchiveBadTable;
    uint8_t* table = static_cast<uint8_t*>(std::malloc(size_t(tableBytes)));
    if (table == nullptr) return OutOfMemoryStatus(tableBytes, kSiteTable);
    uint64_t skip = tail;
    uint64_t remaining = tableBytes;
    int64_t m = int64_t(n) - 1;
    uint32_t code = 0;
    // Fills the buffer from its end backwards. With 3 entries the table is 24 bytes; if volume n
    // has room for 10 of them before its padding, these go to table + 14, and the last 14 bytes of
    // the volume before go to table + 0.
    while (remaining != 0) {
        if (m < 0 || m_table[uint32_t(m)].volume == nullptr) {
            code = kStatusReadFailed;
            break;
        }
        IImgIO* volume = m_table[uint32_t(m)].volume;
        const uint64_t size = volume->GetSize();
        const uint64_t header = m_table[uint32_t(m)].headerSize;
        const uint64_t avail = size > skip + header ? size - skip - header : 0;
        const uint64_t take = avail < remaining ? avail : remaining;
        if (take != 0) {
            ImgStatus read;
            if (volume->Read(table + (remaining - take), size - take - skip, uint32_t(take), &read) != take) {
                code = read.code != 0 ? read.code : kStatusReadFailed;
                break;
            }
        }
        remaining -= take;
        --m;
        // Padding and trailer lie in volume n alone, so in earlier volumes the table runs up to
        // the end of the file.
        skip = 0;
    }
    if (code == 0) {
        uint64_t start = 0;
        for (uint32_t j = 0; j < trailer.count; ++j) {
            const uint64_t entry = Le64(table + 8 * j);
            // A size of 0 is refused because elsewhere it stands for a volume without data, and
            // the second test keeps the running sum within 64 bits.
            if (entry == 0 || entry > UINT64_MAX - start) {
                code = kArchiveBadTable;
                break;
            }
            start += entry;
        }
    }
    if (code == 0) {
        m_table[n - 1].isLast = 1;
        m_info.formatA = trailer.formatA;
        m_info.formatB = trailer.formatB;
        m_info.formatC = trailer.formatC;
        uint64_t start = 0;
        // Starts are running sums: sizes 100 and 50 give starts 0 and 100. A volume beyond the
        // table's count gets size 0 and starts at the total.
        for (uint32_t j = 0; j < n; ++j) {
            VolumeEntry& e = m_table[j];
            e.start = start;
            e.size = j < trailer.count ? Le64(table + 8 * j) : 0;
            start += e.size;
            // A file too short for the size just learned cannot be the right one. Closing it lets
            // a later open look for another, which TryCandidate then holds to this size.
            if (e.volume != nullptr && e.volume->GetSize() < e.size + e.headerSize) CloseEntry(&e);
        }
    }
    std::free(table);
    return code;
}

// Checks one file as volume v, or as whatever volume it says it is when v is -1. The level counts
// the checks reached, so that OpenVolume can report the candidate that came closest: a missing
// file stops at 1, a volume of another archive at 7. A result of 0 means the volume is in the
// table under the number returned.
uint32_t CRArchiveReader::TryCandidate(int64_t v, const char16_t* candidate, ImgStatus* status, uint32_t* level,
                                       uint32_t* number) noexcept
{
    *level = 1;
    ImgStatus open;
    open.context = status->context;
    IImgIO* volume = m_provider->OpenVolumeFile(&open, v == -1 ? 1 : v, candidate);
    if (volume == nullptr || open.code != 0) {
        delete volume;
        status->CopyFrom(open);
        return open.code != 0 ? open.code : kStatusFileNotFound;
    }
    // For use while this method still owns the file; once the entry holds it, the error paths
    // below return directly.
    auto fail = [&](uint32_t code) {
        delete volume;
        return code;
    };
    *level = 2;
    const uint64_t size = volume->GetSize();
    if (size <= kFramedHeaderSize) return fail(kArchiveTooShort);
    *level = 3;
    uint8_t bytes[kFramedHeaderSize];
    ImgStatus read;
    if (volume->Read(bytes, 0, kFramedHeaderSize, &read) != kFramedHeaderSize)
        return fail(read.code != 0 ? read.code : kArchiveNoHeader);
    VolumeHeader header;
    if (!ParseVolumeHeader(bytes, &header)) return fail(kArchiveNoHeader);
    *level = 4;
    const uint32_t n = header.volumeNumber;
    if (n < 1 || n > kMaxVolumeNumber) return fail(kArchiveNoHeader);
    *level = 5;
    // Once the table has been read, a file holding less data than its recorded size is turned down
    // here.
    if (v != -1 && uint64_t(v) <= m_table.Count() && m_table[uint32_t(v - 1)].size != 0 &&
        size - header.headerSize < m_table[uint32_t(v - 1)].size)
        return fail(kArchiveNoHeader);
    *level = 6;
    // A header may carry 0 as its file size, in which case there is nothing to compare.
    if (header.fileSize != 0 && header.fileSize != size) return fail(kArchiveSizeMismatch);
    *level = 7;
    // The first volume opened defines the archive; later ones must match its id and kind and carry
    // the number asked for.
    if (v == -1) {
        m_info.kind = header.kind;
        m_info.formatA = header.formatA;
        m_info.formatB = header.formatB;
        m_info.formatC = header.formatC;
        m_info.archiveId = header.archiveId;
    } else if (header.archiveId != m_info.archiveId || header.kind != m_info.kind || n != uint64_t(v)) {
        return fail(kArchiveOtherVolume);
    }
    *level = 8;
    // Opening volume 3 first adds empty entries for 1 and 2, so that the index is always the
    // volume number less one.
    while (m_table.Count() < n) {
        const VolumeEntry empty{};
        if (!m_table.Append(empty)) return fail(0xA1003000);
    }
    VolumeEntry& entry = m_table[n - 1];
    if (entry.volume != nullptr) {
        // The volume is open already under another candidate name.
        delete volume;
        *number = n;
        return 0;
    }
    entry.volume = volume;
    entry.headerSize = header.headerSize;
    *number = n;
    if (header.moreVolumes != 0) return 0;
    *level = 9;
    const uint32_t trailerSize = TrailerSize(header.kind);
    uint8_t tail[kFramedTrailerSize];
    if (volume->Read(tail, size - trailerSize, trailerSize, &read) != trailerSize)
        return read.code != 0 ? read.code : kStatusReadFailed;
    VolumeTrailer trailer;
    // Without a valid trailer the volume still counts as opened, but no sizes are set, and
    // Construct fails if no other volume supplies them.
    if (!ParseVolumeTrailer(header.kind, tail, &trailer)) return 0;
    if (trailer.count == 0) return kArchiveBadTable;
    *level = 10;
    const uint32_t code = ReadTable(n, trailer, trailerSize);
    if (code != 0)
        *level = code == kArchiveBadTable ? 11 : 10;
    else
        *level = 12;
    return code;
}

// Opens volume v, counted from 1, or the base name for -1. A non-empty name is the one candidate
// tried; otherwise the name set proposes candidates until one fits or none are left. On failure
// the name buffer, if given, receives the candidate that got furthest, for use in a question to
// the callback.
bool CRArchiveReader::OpenVolume(int64_t v, ImgStatus* status, char16_t* name) noexcept
{
    ScopedCriticalSectionLock lock(m_tableLock);
    if (v == 0) {
        status->Set(kStatusInvalidParameter);
        return false;
    }
    if (m_provider == nullptr || m_names == nullptr) {
        status->Set(kArchiveNoProvider);
        return false;
    }
    if (v >= 1 && uint64_t(v) <= m_table.Count() && m_table[uint32_t(v - 1)].volume != nullptr) {
        status->Clear();
        return true;
    }
    const int64_t wanted = v == -1 ? 1 : v;
    uint32_t bestLevel = 0;
    uint32_t bestCode = kStatusFileNotFound;
    ImgStatus bestStatus;
    bestStatus.context = status->context;
    CandidateState state;
    const bool given = name != nullptr && name[0] != 0;
    char16_t candidate[kVolumeNameChars];
    for (bool firstRound = true;; firstRound = false) {
        if (given) {
            if (!firstRound) break;
            CopyImgText(candidate, kVolumeNameChars, name);
        } else if (v == -1 && firstRound) {
            CopyImgText(candidate, kVolumeNameChars, m_provider->GetBaseName());
        } else if (!m_names->NextCandidateName(wanted, candidate, kVolumeNameChars, &state)) {
            break;
        }
        ImgStatus local;
        local.context = status->context;
        uint32_t level = 0;
        uint32_t number = 0;
        const uint32_t code = TryCandidate(v, candidate, &local, &level, &number);
        // The strict comparison keeps the first of several candidates that reached the same level.
        if (code == 0 || level > bestLevel) {
            bestLevel = level;
            bestCode = code;
            bestStatus.CopyFrom(local);
            bestStatus.code = code;
            if (name != nullptr) CopyImgText(name, kImgStatusPathChars, candidate);
        }
        if (code == 0) {
            // The accepted name goes back into the set under the number read from the header,
            // which for -1 may be other than 1.
            m_names->AddVolumeName(number, candidate);
            VolumeEntry& entry = m_table[number - 1];
            if (entry.name == nullptr) entry.name = CopyName(candidate);
            status->Clear();
            return true;
        }
        if (given || v == -1) break;
    }
    status->CopyFrom(bestStatus);
    status->code = bestCode;
    return false;
}

// Opens volume v for a read, asking the callback until it opens or the callback gives up. v must
// be between 1 and the table's count.
bool CRArchiveReader::EnsureVolumeOpen(uint32_t v, ImgStatus* status) noexcept
{
    {
        // A refusal is remembered, so later reads of this volume fail at once with the same code.
        // The lock ends with this block: OpenVolume takes it itself, and it is not held while the
        // callback waits for an answer.
        ScopedCriticalSectionLock lock(m_tableLock);
        if (m_table[v - 1].failureCode != 0) {
            status->Set(m_table[v - 1].failureCode);
            return false;
        }
    }
    // Closes every volume that no read is using before another is opened; they are reopened on
    // demand.
    CloseIdleVolumes();
    char16_t name[kImgStatusPathChars] = {};
    for (;;) {
        if (OpenVolume(v, status, name)) return true;
        if (m_callback == nullptr) return false;
        VolumeRequest request;
        BuildVolumeRequest(&request, *status, m_provider, v, name, kVolumeRequestOpen);
        const uint32_t answer = m_callback->Ask(&request);
        if (answer != 0) {
            ScopedCriticalSectionLock lock(m_tableLock);
            m_table[v - 1].failureCode = answer;
            status->Set(answer);
            return false;
        }
        // An unchanged path clears the name, so the next round searches all candidates again. A
        // changed path is tried as the single candidate.
        if (std::memcmp(request.path, name, sizeof name) == 0)
            name[0] = 0;
        else
            CopyImgText(name, kImgStatusPathChars, request.path);
    }
}

// Starts are cumulative, so the last entry alone gives the total. Headers, table and trailer are
// not counted.
uint64_t CRArchiveReader::GetSize() noexcept
{
    const uint32_t n = m_table.Count();
    return n == 0 ? 0 : m_table[n - 1].start + m_table[n - 1].size;
}

// The index counts from 0. The volume stays owned by the table and no user is counted, so it can
// be closed as idle while the caller holds the pointer.
IImgIO* CRArchiveReader::GetPart(uint32_t index) noexcept
{
    return index < m_table.Count() ? m_table[index].volume : nullptr;
}

// Turns an archive offset into an index and an offset within that volume's data. With starts 0 and
// 100, offset 120 gives index 1 and offset 20. On a miss the offset is left as it was.
uint32_t CRArchiveReader::LocatePart(uint64_t* offset) noexcept
{
    for (uint32_t i = 0; i < m_table.Count(); ++i) {
        const VolumeEntry& e = m_table[i];
        if (e.start <= *offset && *offset - e.start < e.size) {
            *offset -= e.start;
            return i;
        }
    }
    return 0xFFFFFFFF;
}

// Copies across volume borders and returns the bytes delivered, which can be more than 0 even when
// status holds an error.
uint32_t CRArchiveReader::Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept
{
    if (!StillOpen(status)) return 0;
    if (buffer == nullptr) {
        status->Set(kArchiveNoBuffer);
        return 0;
    }
    if (size == 0) {
        status->Clear();
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    // The index moves on only when the offset lies past the entry. With sizes 100 and 50, reading
    // 20 bytes at 90 takes 10 from the first volume, finds offset 100 outside it, and takes 10
    // from the start of the second.
    for (uint32_t i = 0; i < m_table.Count() && size != 0;) {
        VolumeEntry& e = m_table[i];
        // ReadTable lays the volumes end to end, so this is reached only if the entries leave a
        // gap.
        if (e.start > offset) {
            status->Set(kArchiveOffsetBeforeEntry);
            return done;
        }
        if (offset - e.start >= e.size) {
            ++i;
            continue;
        }
        {
            // The user is counted before the volume is looked at, so that CloseIdleVolumes, called
            // for another read, cannot close it in between.
            ScopedCriticalSectionLock lock(m_usersLock);
            ++e.users;
        }
        if (e.volume == nullptr) EnsureVolumeOpen(i + 1, status);
        IImgIO* volume;
        {
            ScopedCriticalSectionLock lock(m_usersLock);
            volume = e.volume;
            if (volume == nullptr) --e.users;
        }
        // EnsureVolumeOpen has already put the reason into status, and the user count was given
        // back above.
        if (volume == nullptr) return done;
        const uint64_t left = e.size - (offset - e.start);
        const uint32_t n = uint32_t(size < left ? size : left);
        ImgStatus read;
        read.context = status->context;
        // Data begins after the volume's header, hence the added header size.
        uint32_t got = volume->Read(out, offset - e.start + e.headerSize, n, &read);
        if (got > n) got = n;
        // A short read without an error code still has to count as a failure, or the callback
        // would get a request without a reason.
        if (got < n && read.code == 0) read.code = kStatusReadFailed;
        done += got;
        out += got;
        offset += got;
        size -= got;
        {
            ScopedCriticalSectionLock lock(m_usersLock);
            --e.users;
        }
        if (got < n) {
            if (m_callback == nullptr) {
                status->CopyFrom(read);
                return done;
            }
            VolumeRequest request;
            BuildVolumeRequest(&request, read, m_provider, i + 1, e.name, kVolumeRequestRead);
            const uint32_t answer = m_callback->Ask(&request);
            if (answer != 0) {
                status->CopyFrom(read);
                status->code = answer;
                return done;
            }
            // An answer of 0 means try again. Closing the entry makes the next round reopen the
            // file and continue after the bytes already copied; if another read is using the
            // volume, it stays open and is read again as it is.
            ScopedCriticalSectionLock lock(m_usersLock);
            if (e.users == 0) CloseEntry(&e);
        }
    }
    // A request that runs past the end of the data also gets here, so the caller has to compare
    // the returned count with the size.
    status->Clear();
    return done;
}

// Plain readers refuse to write; CKSIArchiveBuilderImp overrides this and Finish.
uint32_t CRArchiveReader::Append(const void*, uint32_t, ImgStatus* status) noexcept
{
    status->Set(0x103014);
    return 0;
}

uint32_t CRArchiveReader::Finish(void*, uint32_t, ImgStatus* status) noexcept
{
    status->Set(0x103015);
    return 0;
}

uint32_t CRArchiveReader::WriteAt(const void*, int64_t, uint32_t, ImgStatus* status) noexcept
{
    status->Set(kStatusNotSupported);
    return 0;
}

void CRArchiveReader::GetArchiveInfo(ArchiveInfo* out) noexcept
{
    // The volume number belongs to the caller and survives the copy of the archive-wide fields.
    const uint32_t volumeNumber = out->volumeNumber;
    *out = m_info;
    out->volumeNumber = volumeNumber;
}

bool CRArchiveReader::AreAllVolumesOpen() noexcept
{
    for (uint32_t i = 0; i < m_table.Count(); ++i) {
        if (m_table[i].volume == nullptr) return false;
    }
    return true;
}

// Indexes count from 0, unlike the volume numbers used for opening. An empty list is true even
// with a null pointer, and an index outside the table makes the result false.
bool CRArchiveReader::AreVolumesOpen(const uint32_t* indexes, uint32_t n) noexcept
{
    if (n == 0) return true;
    if (indexes == nullptr) return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (indexes[i] >= m_table.Count() || m_table[indexes[i]].volume == nullptr) return false;
    }
    return true;
}

const char16_t* CRArchiveReader::GetReplacedFileNames(uint32_t* length) noexcept
{
    if (length != nullptr) *length = 0;
    return nullptr;
}

// The provider is taken over in every case: deleted here if the reader cannot be allocated,
// otherwise by the reader's destructor, also when opening fails. The caller must not delete it
// after a null result.
CRArchiveReader* CreateArchiveReader(ImgStatus* status, CArcGetFiles* provider,
                                     CRMultiVolImgCallback* callback) noexcept
{
    CRArchiveReader* reader = new (std::nothrow) CRArchiveReader(status, provider, callback);
    if (reader == nullptr) {
        delete provider;
        status->Set(0xA1003000);
        return nullptr;
    }
    if (status->code != 0) {
        delete reader;
        return nullptr;
    }
    return reader;
}
