#include "engine/images/archive_builder.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/io/cached_io.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/status_codes.h"

namespace {

constexpr uint32_t kBuilderLogKind = 0x10002;
constexpr uint32_t kMessageInvalidImage = 0xC100;
constexpr uint32_t kMessageRenamed = 0xC106;
constexpr uint16_t kSiteTable = 0x3012;
constexpr uint16_t kSitePadding = 0x3013;

}  // namespace

CKSIArchiveBuilderImp::CKSIArchiveBuilderImp(ImgStatus* status, CArcGetFiles* reading, CArcMakeFiles* making,
                                             CRMultiVolImgCallback* callback, const ArchiveParams& params) noexcept
    : CRArchiveReader(status, reading, callback, reading != nullptr), m_make(making), m_splitSize(params.splitSize)
{
    // Continue mode follows from the reading provider alone: an invalid
    // old file in the way of a new volume is moved aside only in this mode.
    m_continue = reading != nullptr;
    if (reading == nullptr || status->code != 0) {
        if (reading != nullptr) {
            if (status->code != kStatusFileNotFound) {
                CAFmtArg name;
                name.SetWStr(reading->GetBaseName(), 0, 0, 0);
                LogMessageArg1(kBuilderLogKind, GetEngineText(kMessageInvalidImage), name);
            }
            for (uint32_t i = 0; i < m_table.Count(); ++i) CloseEntry(&m_table[i]);
            m_table.RemoveAll();
            delete m_provider;
            m_provider = nullptr;
        }
        status->Clear();
        m_info = ArchiveInfo{};
        m_info.kind = params.kind;
        m_info.formatA = params.formatA;
        m_info.formatB = params.formatB;
        m_info.formatC = params.formatC;
        m_info.archiveId = params.newId ? NewArchiveId(params.kind == 2 ? 2 : 3) : params.archiveId;
        if (m_info.kind == 0 || m_info.kind == 1) m_info.kind = kArchiveKindFramed;
    }
    m_existing = m_table.Count();
    if (m_info.kind == kArchiveKindPlain)
        m_headerSize = kPlainHeaderSize;
    else if (m_info.kind == kArchiveKindFramed)
        m_headerSize = kFramedHeaderSize;
    else
        status->Set(kStatusInvalidParameter);
    if (m_info.kind == kArchiveKindPlain) m_info.archiveId &= 0xFFFFFFFFull;
    if (status->code == 0) {
        if (m_make == nullptr)
            status->Set(kBuilderNoMakeProvider);
        else if (m_splitSize < kMinimumSplitSize)
            status->Set(kStatusSplitSizeTooSmall);
    }
}

CKSIArchiveBuilderImp::~CKSIArchiveBuilderImp()
{
    DropOpenVolume();
    delete m_make;
    m_movedAside.Free();
}

void CKSIArchiveBuilderImp::DropOpenVolume() noexcept
{
    if (m_volumeOpen && m_table.Count() != 0) {
        CloseEntry(&m_table[m_table.Count() - 1]);
        m_volumeOpen = false;
    }
}

uint32_t CKSIArchiveBuilderImp::Ask(const ImgStatus& status, uint32_t v, uint32_t mode) noexcept
{
    char16_t name[kVolumeNameChars] = {};
    m_make->GetVolumeName(v, name, kVolumeNameChars);
    VolumeRequest request;
    BuildVolumeRequest(&request, status, m_make, v, name, mode);
    return m_callback->Ask(&request);
}

void CKSIArchiveBuilderImp::AddMovedAside(const char16_t* oldName, const char16_t* newName) noexcept
{
    for (const char16_t* text : {oldName, newName}) {
        uint32_t n = 0;
        while (text[n] != 0) ++n;
        m_movedAside.InsertItems(text, m_movedAside.Count(), n + 1);
    }
}

bool CKSIArchiveBuilderImp::NewVolume(ImgStatus* status) noexcept
{
    const uint32_t v = m_table.Count() + 1;
    if (m_continue && m_provider != nullptr) {
        char16_t candidate[kVolumeNameChars];
        CandidateState state;
        if (m_names->NextCandidateName(v, candidate, kVolumeNameChars, &state)) m_make->AdoptVolumeName(v, candidate);
    }
    char16_t name[kVolumeNameChars] = {};
    m_make->GetVolumeName(v, name, kVolumeNameChars);
    if (m_callback != nullptr && !m_make->CanCreateSilently(v)) {
        ImgStatus notice;
        notice.context = status->context;
        const uint32_t answer = Ask(notice, v, kVolumeRequestCreate);
        if (answer != 0) {
            status->Set(answer);
            return false;
        }
    }
    for (;;) {
        ImgStatus create;
        create.context = status->context;
        IImgIO* volume = m_make->CreateVolume(&create, v, m_overwrite);
        m_overwrite = false;
        if (volume == nullptr) {
            char16_t moved[kVolumeNameChars] = {};
            if (m_continue && create.code == kStatusFileExists &&
                m_make->MoveExistingAside(v, moved, kVolumeNameChars) && name[0] != 0 && moved[0] != 0) {
                AddMovedAside(name, moved);
                char16_t reason[256] = {};
                GetErrorText(create.code, reason, 256, true);
                CAFmtArg a1, a2, a3;
                a1.SetWStr(name, 0, 0, 0);
                a2.SetWStr(reason, 0, 0, 0);
                a3.SetWStr(moved, 0, 0, 0);
                TraceW3(kBuilderLogKind, GetEngineText(kMessageRenamed), a1, a2, a3);
                continue;
            }
            if (m_callback == nullptr) {
                status->CopyFrom(create);
                return false;
            }
            const uint32_t answer = Ask(create, v, kVolumeRequestCreate);
            if (answer != 0) {
                status->Set(answer);
                return false;
            }
            if (create.code == kStatusFileExists) m_overwrite = true;
            continue;
        }
        VolumeEntry entry{};
        entry.start = GetSize();
        entry.headerSize = m_headerSize;
        entry.volume = volume;
        if (!m_table.Append(entry)) {
            delete volume;
            status->Set(0xA1003000);
            return false;
        }
        m_volumeOpen = true;
        VolumeHeader header;
        header.kind = m_info.kind;
        header.formatA = m_info.formatA;
        header.formatB = m_info.formatB;
        header.formatC = m_info.formatC;
        header.archiveId = m_info.archiveId;
        header.volumeNumber = v;
        const bool canPatch = m_info.kind == kArchiveKindFramed && volume->IsWritable();
        header.fileSize = canPatch ? kVolumeSizeWriting : 0;
        uint8_t bytes[kFramedHeaderSize];
        const uint32_t size = EncodeVolumeHeader(header, bytes);
        ImgStatus write;
        write.context = status->context;
        if (volume->Append(bytes, size, &write) == size) {
            if (canPatch) {
                std::memcpy(m_headerCopy, bytes, kFramedHeaderSize);
                m_patchHeader = true;
            }
            return true;
        }
        if (write.code == 0) write.code = kStatusWriteFailed;
        uint32_t code = write.code;
        if (m_callback != nullptr) code = Ask(write, v, kVolumeRequestCreate);
        DropOpenVolume();
        m_table.RemoveItems(m_table.Count() - 1, 1);
        m_patchHeader = false;
        if (code != 0) {
            status->CopyFrom(write);
            status->code = code;
            return false;
        }
        m_overwrite = true;
    }
}

uint32_t CKSIArchiveBuilderImp::Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept
{
    if (!StillOpen(status)) return 0;
    if (buffer == nullptr) {
        status->Set(kBuilderNoBuffer);
        return 0;
    }
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    uint32_t written = 0;
    while (size > 0) {
        if (!m_volumeOpen) {
            if (!NewVolume(status)) return written;
            continue;
        }
        const uint32_t v = m_table.Count();
        IImgIO* volume = m_table[v - 1].volume;
        uint64_t limit = m_splitSize < volume->GetMaxSize() ? m_splitSize : volume->GetMaxSize();
        if (limit <= m_headerSize) limit = ~0ull;
        const uint64_t vsize = volume->GetSize();
        if (vsize >= limit) {
            if (!FinishVolume(status, false)) return written;
            continue;
        }
        const uint32_t n = uint32_t(size < limit - vsize ? size : limit - vsize);
        ImgStatus write;
        write.context = status->context;
        uint32_t got = volume->Append(in, n, &write);
        if (got > n) got = n;
        if (got < n && write.code == 0) write.code = kStatusWriteFailed;
        written += got;
        in += got;
        size -= got;
        const uint64_t now = volume->GetSize();
        m_table[v - 1].size = now > m_headerSize ? now - m_headerSize : 0;
        if (got == n) continue;
        if (now <= m_headerSize) {
            DropOpenVolume();
            m_table.RemoveItems(v - 1, 1);
            m_patchHeader = false;
            uint32_t code = 0;
            m_make->DeleteVolume(v, &code);
            if (code != 0) m_overwrite = true;
        } else if (write.code == kStatusDiskFull || write.code == kStatusFileTooBig) {
            if (!FinishVolume(status, false)) return written;
            continue;
        }
        if (m_callback == nullptr) {
            status->CopyFrom(write);
            return written;
        }
        const uint32_t answer = Ask(write, v, kVolumeRequestWrite);
        if (answer != 0) {
            status->CopyFrom(write);
            status->code = answer;
            return written;
        }
    }
    status->Clear();
    return written;
}

bool CKSIArchiveBuilderImp::FinishVolume(ImgStatus* status, bool last) noexcept
{
    if (!m_volumeOpen) return true;
    const uint32_t v = m_table.Count();
    IImgIO* volume = m_table[v - 1].volume;
    const uint32_t pending = volume->GetPendingSize();
    uint8_t* handedBack = pending != 0 ? static_cast<uint8_t*>(std::malloc(pending)) : nullptr;
    ImgStatus finish;
    finish.context = status->context;
    const uint32_t got = volume->Finish(handedBack, handedBack != nullptr ? pending : 0, &finish);
    const uint64_t vsize = volume->GetSize();
    const uint32_t skip = vsize < m_headerSize ? uint32_t(m_headerSize - vsize) : 0;
    ImgStatus patch;
    patch.context = status->context;
    bool patched = true;
    if (m_patchHeader && vsize > kFramedHeaderSize) {
        VolumeHeader header;
        ParseVolumeHeader(m_headerCopy, &header);
        header.fileSize = vsize;
        header.moreVolumes = last ? 0 : 1;
        EncodeVolumeHeader(header, m_headerCopy);
        // A header left with the size of a volume being written makes
        // readers refuse the volume: the completion fails with it.
        patched = volume->WriteAt(m_headerCopy, 0, kFramedHeaderSize, &patch) == kFramedHeaderSize;
        if (!patched && patch.code == 0) patch.code = kStatusWriteFailed;
    }
    m_patchHeader = false;
    std::memset(m_headerCopy, 0, sizeof m_headerCopy);
    CloseEntry(&m_table[v - 1]);
    m_volumeOpen = false;
    if (vsize > m_headerSize) m_table[v - 1].size = vsize - m_headerSize;
    bool ok = true;
    if (finish.code != 0) {
        status->CopyFrom(finish);
        ok = false;
    } else if (!patched) {
        status->CopyFrom(patch);
        ok = false;
    } else if (got > skip) {
        ok = Append(handedBack + skip, got - skip, status) == got - skip;
    }
    std::free(handedBack);
    return ok;
}

uint32_t CKSIArchiveBuilderImp::Finish(void*, uint32_t, ImgStatus* status) noexcept
{
    if (!StillOpen(status)) return 0;
    uint32_t result = 0;
    if (m_table.Count() != 0) {
        const uint32_t count = m_table.Count();
        const uint32_t n = m_table[count - 1].size == 0 ? count - 1 : count;
        uint8_t* table = static_cast<uint8_t*>(std::malloc(size_t(n) * 8 + 1));
        if (table == nullptr) {
            status->Set(OutOfMemoryStatus(uint64_t(n) * 8, kSiteTable));
            return 0;
        }
        for (uint32_t j = 0; j < n; ++j) {
            const uint64_t s = m_table[j].size;
            for (int b = 0; b < 8; ++b) table[8 * j + b] = uint8_t(s >> (8 * b));
        }
        const uint32_t tableBytes = n * 8;
        const uint32_t put = n == 0 ? 0 : Append(table, tableBytes, status);
        std::free(table);
        if (put != tableBytes) return 0;
        const uint32_t trailerSize = TrailerSize(m_info.kind);
        if (trailerSize == 0) {
            status->Set(kBuilderBadTrailerKind);
            return 0;
        }
        auto padding = [&]() {
            const uint64_t held = m_volumeOpen ? m_table[m_table.Count() - 1].size : 0;
            return ArchivePaddingLength(m_headerSize + held + trailerSize);
        };
        uint32_t pad = padding();
        // Padding and trailer stay together: when the current volume has
        // less room left, they start a new one.
        if (m_volumeOpen) {
            IImgIO* volume = m_table[m_table.Count() - 1].volume;
            const uint64_t limit = m_splitSize < volume->GetMaxSize() ? m_splitSize : volume->GetMaxSize();
            if (limit > m_headerSize && limit - volume->GetSize() < uint64_t(pad) + trailerSize) {
                if (!FinishVolume(status, false)) return 0;
                pad = padding();
            }
        }
        uint8_t* tail = static_cast<uint8_t*>(std::calloc(size_t(pad) + trailerSize, 1));
        if (tail == nullptr) {
            status->Set(OutOfMemoryStatus(uint64_t(pad) + trailerSize, kSitePadding));
            return 0;
        }
        VolumeTrailer trailer{m_info.formatA, m_info.formatB, m_info.formatC, n, pad};
        EncodeVolumeTrailer(m_info.kind, trailer, tail + pad);
        const uint32_t tailPut = Append(tail, pad + trailerSize, status);
        std::free(tail);
        if (tailPut != pad + trailerSize) return 0;
        if (!FinishVolume(status, true)) result = status->code != 0 ? status->code : kBuilderCannotFinish;
        const uint32_t k = m_table[m_table.Count() - 1].size == 0 ? m_table.Count() - 1 : m_table.Count();
        if (!m_make->GetVolumeName(k, m_lastVolumeName, kVolumeNameChars)) m_lastVolumeName[0] = 0;
    }
    m_closed = 1;
    if (result == 0) m_make->Commit(&result);
    status->Set(result);
    return 0;
}

const char16_t* CKSIArchiveBuilderImp::GetReplacedFileNames(uint32_t* length) noexcept
{
    if (length != nullptr) *length = m_movedAside.Count();
    return m_movedAside.Count() != 0 ? &m_movedAside[0] : nullptr;
}

const char16_t* CKSIArchiveBuilderImp::GetLastVolumeName() noexcept
{
    return m_lastVolumeName[0] != 0 ? m_lastVolumeName : nullptr;
}

bool CKSIArchiveBuilderImp::DeleteCreatedVolumes() noexcept
{
    DropOpenVolume();
    if (m_make == nullptr) return false;
    bool any = false;
    for (uint32_t v = m_existing + 1; v <= m_table.Count(); ++v) {
        uint32_t code = 1;
        m_make->DeleteVolume(v, &code);
        any = any || code == 0;
    }
    return any;
}

CKSIArchiveBuilderImp* CreateArchiveBuilder(ImgStatus* status, CArcGetFiles* reading, CArcMakeFiles* making,
                                            CRMultiVolImgCallback* callback, const ArchiveParams& params) noexcept
{
    if (params.kind == 0 || params.kind > 3 || (params.kind == 1 && params.formatB != 2)) {
        delete reading;
        delete making;
        return nullptr;
    }
    CKSIArchiveBuilderImp* builder =
        new (std::nothrow) CKSIArchiveBuilderImp(status, reading, making, callback, params);
    if (builder == nullptr) {
        delete reading;
        delete making;
        status->Set(0xA1003000);
        return nullptr;
    }
    if (status->code != 0) {
        delete builder;
        return nullptr;
    }
    return builder;
}
