/*
 * Recovers one file or folder, with its extra streams, from a source object to a path on a target
 * file system. Prepare takes a record, opens or adopts the source and adds up the bytes to write;
 * Recover runs Check and, if that leaves the result in progress, DoRecover. DoRecover writes the
 * data or makes the folder first, then the attributes, then logs the unread regions, and sets
 * times, attributes and owner last. The steps share one target path, which is lengthened for a
 * stream or side file and must be cut back afterwards, and one result, whose givenUp mark stops
 * the later steps. Reads made through ReadWithRecoverHook go through a hook that counts and logs
 * errors and may skip the whole file.
 */
#include "engine/io/single_file_recover.h"

#include <cstring>
#include <new>

#include "engine/io/abs_attributes.h"
#include "engine/io/os_file.h"
#include "engine/io/file_chunks.h"
#include "engine/io/file_name_sanitize.h"
#include "engine/io/filled_io.h"
#include "engine/io/held_length.h"
#include "engine/io/io_hook.h"
#include "engine/io/path_routines.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/checked_math.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/string_routines.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint32_t kTextCantOpen = 44850;        // status 0x13D00000
constexpr uint32_t kTextPartUnreadable = 44852;  // "Unable to recover a part of %1 ..."
constexpr uint32_t kTextFileSkipped = 44854;     // "Recovery of file %1 skipped ..."
constexpr uint32_t kTextRegionsUnread = 44856;
constexpr uint32_t kTextRegionsUnstable = 44857;
constexpr uint32_t kTextEncryptedDump = 47363;     // "Saving encrypted file to dump as %1"
constexpr uint32_t kTextRecoveringFile = 47365;    // "Recovering file %1"
constexpr uint32_t kTextRecoveringStream = 47366;  // "Recovering %1 data attribute of %2"
constexpr uint32_t kTextSavingAttribute = 47367;   // "Saving %1 attribute as %2"
constexpr uint32_t kTextStartOutside = 47368;
constexpr uint32_t kTextFragmentOutside = 47369;
constexpr uint32_t kTextTryAllPartitions = 47370;

constexpr uint32_t kLogRecover = 0x8000;
constexpr uint32_t kLogRecoverInfo = 0x8001;
constexpr uint32_t kLogRecoverWarning = 0x8002;
constexpr uint32_t kLogReadError = 0x204;

constexpr InfoId kInfoOwnerUser = MakeInfoId("FSUN", 1);
constexpr InfoId kInfoOwnerGroup = MakeInfoId("FSUN", 2);

// Longest named-stream name written after ":", and longest side suffix.
constexpr uint32_t kStreamNameUnits = 248;
constexpr uint32_t kSideSuffixUnits = 255;
static_assert(kStreamSideFileUnits >= 2 * kSideSuffixUnits, "a side-file name holds the longest cut component");
constexpr uint32_t kTempNameTries = 16;

// The stream's name comes from the scanned disk: it becomes one safe name
// component before any path is made of it. Its length in out (which holds
// kStreamNameUnits units and a zero), 0 or less when nothing is left.
int32_t SafeStreamName(const char16_t* raw, uint32_t rawUnits, bool relaxed, char16_t* out) noexcept
{
    // The name is cut before it is cleaned, so a raw name of 300 units enters the cleaning as its
    // first 248. The raw text needs no terminator, and with a count of 0 it is not touched at all.
    const uint32_t units = rawUnits < kStreamNameUnits ? rawUnits : kStreamNameUnits;
    if (units != 0) std::memcpy(out, raw, units * sizeof(char16_t));
    out[units] = 0;
    int32_t length = int32_t(units);
    // The length goes in and comes back through the same variable. Callers must test it for 0 or
    // less before they use the text, because a name may have nothing left after cleaning.
    SanitizeFileName(out, &length, 0, relaxed, u'$');
    return length;
}

// The side file's whole name (file name, ".$data.", stream name) cut to
// what one name component may hold; its length in out.
uint32_t SideFileComponent(const char16_t* file, uint32_t fileUnits, const char16_t* stream, uint32_t streamUnits,
                           char16_t* out) noexcept
{
    uint32_t units = 0;
    // Units past twice kSideSuffixUnits, 510 in all, are dropped without a sign. The file name
    // goes in first, so when room runs out it is the stream name that loses its end.
    auto add = [&](const char16_t* text, uint32_t count) {
        for (uint32_t k = 0; k < count && units < kSideSuffixUnits * 2; ++k) out[units++] = text[k];
    };
    add(file, fileUnits);
    add(u".$data.", 7);
    add(stream, streamUnits);
    int32_t length = int32_t(units);
    // The whole name is cleaned at once, not just the part after the file name, because the limit
    // of one component applies to both together. RecoverAttributes later takes what stands past
    // the file name's length as the suffix.
    SanitizeFileName(out, &length, 0, true, u'$');
    const uint32_t kept = length > 0 ? uint32_t(length) : 0;
    out[kept] = 0;
    return kept;
}

CAFmtArg TextArg(const char16_t* text) noexcept
{
    CAFmtArg arg;
    arg.SetWStr(text != nullptr ? text : u"", 0, 0, 0);
    return arg;
}

bool IsSeparator(char16_t c) noexcept { return c == u'/' || c == u'\\'; }

// Makes the array end in a zero and returns its first unit. A second call adds nothing, since a
// zero already at the end is kept. Afterwards GetCount includes the terminator, which code that
// takes a length from the array must subtract. The pointer goes into the array, so a later change
// of the array can invalidate it.
const char16_t* Terminated(CWideCharArray& text) noexcept
{
    const char16_t terminator = 0;
    if (text.GetCount() == 0 || *text.ItemAt(text.GetCount() - 1) != 0) text.AppendChar(&terminator);
    return text.GetCount() != 0 ? text.ItemAt(0) : u"";
}

void AppendText(CWideCharArray& out, const char16_t* text) noexcept
{
    if (text == nullptr) return;
    // Appends before a terminator the array may hold.
    uint32_t at = out.GetCount();
    if (at != 0 && *out.ItemAt(at - 1) == 0) --at;
    // Inserting before the terminator keeps the text in one piece: with "abc" and its zero the
    // count is 4, the insert lands at 3, and the zero stays last. An insert at the end would leave
    // a zero in the middle, where readers of the text would stop.
    out.InsertAt(text, at, SafeWideLength(text));
}

}  // namespace

CRSingleFileRecover::CRSingleFileRecover(IRInterface* target, uint32_t optionBits) noexcept
{
    SetTargetVfs(target);
    options = optionBits;
    m_result = OperationStatus::Start(targetVfs);
}

// The object owns one reference to its source. Prepare is where that reference changes hands; here
// the last one is given up.
CRSingleFileRecover::~CRSingleFileRecover()
{
    if (m_source != nullptr) m_source->Release();
}

IRInterface* CRSingleFileRecover::GetInterface(InterfaceId id) noexcept
{
    if (id == IID_IRSingleFileRecover) return PartOf<IRSingleFileRecover>();
    return CRObj::GetInterface(id);
}

// Sets a plain code and clears givenUp, so a result stored here does not stop the later steps by
// itself. The code is kept twice, in m_result and in the atomic m_resultCode, and both must change
// together.
void CRSingleFileRecover::SetResultCode(uint32_t code, uint32_t detail) noexcept
{
    m_result.code = code;
    m_result.detail = detail;
    m_result.givenUp = 0;
    m_resultCode.store(code);
}

// Unlike SetResultCode this keeps the givenUp mark of the status it is handed, which is how a
// writer's decision to give up reaches the later steps. The provider is set again to the target,
// whatever the status carried.
void CRSingleFileRecover::StoreResult(const OperationStatus& status) noexcept
{
    m_result = status;
    m_result.provider = targetVfs;
    m_resultCode.store(status.code);
}

// ---- Infos ----------------------------------------------------------------------

uint32_t CRSingleFileRecover::GetInfoSize(InfoId id) noexcept
{
    if (id == DI_REC_STATUS_DETAIL || id == DI_REC_READ_ERRORS) return 4;
    if (id == DI_REC_USER_CONTEXT || id == DI_SIZE || id == DI_REC_HOLE_BYTES) return 8;
    if (id == DI_REC_MD5 && (options & kRecoverDigest) != 0) return kMd5DigestSize;
    if (id == DI_REC_SIDE_FILES && (options & kRecoverDigest) != 0) return m_sideFiles.Size();
    if (id == DI_REC_REGIONS && (options & kRecoverCollectRegions) != 0) {
        // Serializing into no buffer only measures. A size that does not fit below the absent mark
        // is reported as absent, so a large list cannot come out as a truncated 32-bit number.
        const uint64_t size = m_regions.Serialize(nullptr, 0);
        return size < kInfoSizeAbsent ? uint32_t(size) : kInfoSizeAbsent;
    }
    return IRProgress::GetInfoSize(id);
}

bool CRSingleFileRecover::GetInfo(InfoId id, CBufRef buffer) noexcept
{
    if (id == DI_OP_STATUS_TXT && buffer.data != nullptr) {
        // The buffer size is in bytes and the text in 16-bit units, hence the half: a buffer of
        // 100 bytes takes 50 units.
        m_result.GetText(static_cast<char16_t*>(buffer.data), buffer.size / 2);
        return true;
    }
    if (buffer.data != nullptr) {
        // A buffer that is too small gets no partial value: put writes nothing, and the request
        // falls through to the base class at the end, as an unknown id does.
        auto put = [&buffer](const void* value, uint32_t size) {
            if (buffer.size < size) return false;
            std::memcpy(buffer.data, value, size);
            return true;
        };
        if (id == DI_SIZE) {
            const int64_t done = bytesDone.load();
            if (put(&done, 8)) return true;
        } else if (id == DI_REC_HOLE_BYTES) {
            const int64_t holes = holeBytes.load();
            if (put(&holes, 8)) return true;
        } else if (id == DI_REC_STATUS_DETAIL) {
            if (put(&m_result.detail, 4)) return true;
        } else if (id == DI_REC_USER_CONTEXT) {
            const uint64_t context = uint64_t(reinterpret_cast<uintptr_t>(m_userContext));
            if (put(&context, 8)) return true;
        } else if (id == DI_REC_MD5 && (options & kRecoverDigest) != 0 && digestPresent != 0) {
            if (put(digest, kMd5DigestSize)) return true;
        } else if (id == DI_REC_SIDE_FILES && (options & kRecoverDigest) != 0) {
            // An empty list counts as answered without a byte being written, which agrees with the
            // size 0 that GetInfoSize gives for it.
            if (m_sideFiles.Size() == 0 || put(m_sideFiles.Bytes(), m_sideFiles.Size())) return true;
        } else if (id == DI_REC_READ_ERRORS) {
            const int32_t count = readErrors.load();
            if (put(&count, 4)) return true;
        } else if (id == DI_REC_REGIONS && (options & kRecoverCollectRegions) != 0 && buffer.size != 0) {
            return m_regions.Serialize(buffer.data, buffer.size) <= buffer.size;
        }
    }
    return IRProgress::GetInfo(id, buffer);
}

uint16_t CRSingleFileRecover::GetOpProgress() noexcept
{
    // Progress is a fraction of 65536. With 250 of 1000 bytes done the result is 250 * 65536 /
    // 1000 = 16384, a quarter. The product is formed in 128 bits because the shift by 16 would
    // overflow 64 bits for very large files. Full or excess progress is answered before the
    // division, so the quotient always fits 16 bits. A total of 0, as for a folder, gives 0.
    const int64_t total = m_totalSize.load();
    const int64_t done = bytesDone.load();
    if (total <= 0) return 0;
    if (done >= total) return 0xFFFF;
    return uint16_t((static_cast<unsigned __int128>(done) << 16) / uint64_t(total));
}

void CRSingleFileRecover::Cancel() noexcept { CRIoStatus::RequestCancel(&status); }

// ---- Preparing and checking ---------------------------------------------------------

int64_t CRSingleFileRecover::Prepare(const RecoverFileRecord* record, CRIoStatus* openStatus) noexcept
{
    // Everything from an earlier run that the early returns below could expose is reset first, so
    // a null record or a missing path leaves a fresh result and a total of 0.
    StoreResult(OperationStatus::Start(targetVfs));
    status.cancelRequested.store(false);
    m_encrypted = 0;
    m_totalSize.store(0);
    mainDataHeld = -1;
    if (record == nullptr) return 0;
    // A record without a path keeps the path set earlier; only when there is none at all does the
    // preparation end here.
    if (record->targetPath != nullptr) SetTargetPath(record->targetPath);
    if (!HasTargetPath()) return 0;
    m_userContext = record->userContext;
    if (record->info != nullptr) {
        m_info = *record->info;
        m_infoPresent = 1;
        // When the record brings infos, their folder flag decides and the record's own folder
        // field is not looked at. That field counts only for a record without infos.
        m_folder = (m_info.flags & kRecoverInfoFolder) != 0 ? 1 : 0;
    } else {
        m_folder = record->folder;
    }
    if (record->owner != nullptr) {
        m_owner[0] = record->owner[0];
        m_owner[1] = record->owner[1];
        m_ownerPresent = 1;
    }

    // Takes over a reference the caller already holds, so nothing is added here. The new source is
    // obtained before the old one is released, which matters when both are the same object, for
    // instance when a record filled by GetRecord comes back with the current source in it.
    auto replaceSource = [this](IRIO* source) {
        if (m_source != nullptr) m_source->Release();
        m_source = source;
    };
    // The choices are tried in this order: the option for no source, a file system with a file
    // key, then a source object. When none applies, the source held from before stays in use.
    if ((options & kRecoverNoSource) != 0) {
        replaceSource(CreateFilledIo(0, 0, false));
    } else if (record->fileSystem != nullptr && record->fileKey != nullptr && record->fileKeyLength != 0) {
        IRIO* opened = nullptr;
        record->fileSystem->OpenData(&opened, nullptr, record->fileKey, record->fileKeyLength, openStatus);
        replaceSource(opened);
        if (opened == nullptr) {
            // A file whose data cannot be opened must not pass for a request to set infos only.
            // With both marks cleared, Check finds neither source nor infos and reports that the
            // source cannot be opened. A folder goes on, since it can be created without a source.
            m_infoPresent = 0;
            m_ownerPresent = 0;
            if (m_folder == 0) return 0;
        }
    } else if (record->sourceObject != nullptr) {
        replaceSource(static_cast<IRIO*>(record->sourceObject->QueryInterface(IID_IRIO)));
    }
    if (m_folder == 0 && m_infoPresent == 0 && m_ownerPresent == 0 && m_source == nullptr) return 0;

    // The record's owner wins. Otherwise the source is asked, and its answer is used only when
    // user and group are both there, so a half-known owner is never set.
    if (m_ownerPresent == 0 && m_source != nullptr) {
        if_ptr<IRInterface> infos(m_source->QueryInterface(IID_IRInfos));
        uint32_t user = 0;
        uint32_t group = 0;
        if (infos && QueryInfoDword(static_cast<IRInfos*>(infos.get()), kInfoOwnerUser, user) &&
            QueryInfoDword(static_cast<IRInfos*>(infos.get()), kInfoOwnerGroup, group)) {
            m_owner[0] = user;
            m_owner[1] = group;
            m_ownerPresent = 1;
        }
    }
    if (m_folder != 0) return 0;
    // The bytes that will be written: what the allocation of each stream
    // holds, whatever its size field claims.
    int64_t total = HeldLength(m_source);
    // -1 says there is no source, which 0 could not, because 0 is also the length of an empty
    // file.
    mainDataHeld = m_source != nullptr ? total : -1;
    if (m_source != nullptr) {
        if_ptr<IRInterface> part(m_source->QueryInterface(IID_IRFileAttr));
        if (auto* attributes = static_cast<IRFileAttr*>(part.get())) {
            const uint32_t count = attributes->GetCount();
            for (uint32_t i = 0; i < count; ++i) {
                AttrDescriptor descriptor;
                if (!attributes->GetAttrInfo(i, &descriptor)) continue;
                // Only the raw form of an encrypted file and the named data
                // streams matter here: no other stream is opened.
                const bool efs = descriptor.kind == kAttrKindEfsData;
                const bool named =
                    descriptor.kind == kAttrKindData && descriptor.name != nullptr && descriptor.nameLength != 0;
                if (!efs && !named) continue;
                if_ptr<IRInterface> stream(attributes->OpenAttr(nullptr, i, IID_IRIO));
                if (!stream) continue;
                // The mark is set only after the stream has opened, so an encrypted stream that is
                // listed but cannot be opened leaves the file on the ordinary path in RecoverData.
                // The length of this stream is not added to the total.
                if (efs) m_encrypted = 1;
                // The sum stops at its limit instead of wrapping. A negative total would make
                // GetOpProgress answer 0 for the whole run.
                if (named) total = SaturatingAdd(total, HeldLength(static_cast<IRIO*>(stream.get())));
            }
        }
    }
    m_totalSize.store(total);
    return total;
}

bool CRSingleFileRecover::TargetHasDotComponent() const noexcept
{
    const char16_t* path = TargetPath();
    const uint32_t length = TargetPathLength();
    // Only a dot can begin such a component: each is looked at where it
    // stands, the path's other characters passed over.
    for (uint32_t i = 0; i < length; ++i) {
        if (path[i] != u'.' || (i != 0 && !IsSeparator(path[i - 1]))) continue;
        // One or two dots are taken, and then a separator or the end must follow. In "a/../b" the
        // dot at 2 gives next = 4, a separator, so the answer is true. ".git" gives next = 1, a
        // letter, and "..." gives next = 2, another dot, so both are ordinary names.
        const uint32_t next = i + 1 < length && path[i + 1] == u'.' ? i + 2 : i + 1;
        if (next == length || IsSeparator(path[next])) return true;
    }
    return false;
}

void CRSingleFileRecover::Check() noexcept
{
    // The result goes back to its starting state, and leaving it there is how this method says
    // yes: Recover goes on only while the state is in progress. The cancel request is cleared too,
    // so only one made after this point stops the run.
    status.cancelRequested.store(false);
    StoreResult(OperationStatus::Start(targetVfs));
    if (HasTargetPath()) {
        // A "." or ".." component would let a name from the scanned disk
        // climb out of the folder the user chose.
        if (TargetHasDotComponent()) {
            SetResultCode(kStatusInvalidParameter, 0);
            return;
        }
        // A folder needs nothing but its path. A file needs a source or, failing that, infos or an
        // owner to set on an existing target; a missing path or a file with none of these falls
        // through to the error at the end.
        if (m_folder != 0) return;
        if (m_source != nullptr) {
            CheckExtents();
            return;
        }
        if (m_infoPresent != 0 || m_ownerPresent != 0) return;
    }
    (void)kTextCantOpen;
    SetResultCode(kStatusCantOpenRecoverSource, 0);
}

// Looks for extents that lie outside the volume or image they map to and logs a warning for the
// first one found. It only warns: the result is left alone and the recovery goes on, which may
// still save the readable part.
void CRSingleFileRecover::CheckExtents() noexcept
{
    if (m_source == nullptr || !HasTargetPath()) return;
    if_ptr<IRInterface> part(m_source->QueryInterface(IID_ChunksFile));
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(part.get());
    if (chunks == nullptr || chunks->GetCount() == 0) return;
    const uint32_t count = chunks->GetCount();
    // Each chunk end maps to the same volume or image; its size is asked once.
    ScopedIoFactsMemo memo;
    bool first = true;
    for (uint32_t i = 0; i < count; ++i) {
        CRFileChunk chunk;
        // Chunks of no length are passed over, since their last byte would lie before their start.
        if (!chunks->GetChunk(i, &chunk) || chunk.length <= 0) continue;
        // Only the first and last byte of a chunk are mapped. For a start of 4096 and a length of
        // 4096 these are offsets 4096 and 8191; an end taken without the -1 would belong to the
        // next chunk.
        for (int64_t offset : {chunk.start, chunk.start + chunk.length - 1}) {
            IoRegionMapping mapping;
            if_ptr<IRIO> parent(m_source->MapRegion(nullptr, offset, 0, &mapping));
            if (!parent) {
                // An offset with no parent cannot be judged and is passed over. Clearing the mark
                // here as well keeps the message about the file's start for the very first offset
                // examined; any later one is reported as a fragment.
                first = false;
                continue;
            }
            const int64_t parentSize = ParentIoSize(parent.get());
            // The parent offset must be below the size, not equal to it: in a parent of 1000 bytes
            // the last good offset is 999.
            if (mapping.parentOffset >= 0 && mapping.parentOffset < parentSize) {
                first = false;
                continue;
            }
            CAFmtArg where;
            where.SetInt64(mapping.parentOffset, 0, kFmtSigned);
            CAFmtArg size;
            size.SetInt64(parentSize, 0, kFmtSigned);
            const CAFmtArg path = TextArg(TargetPath());
            const CAFmtArg advice = TextArg(GetEngineText(kTextTryAllPartitions));
            TraceW4(kLogRecoverWarning, GetEngineText(first ? kTextStartOutside : kTextFragmentOutside), where, size,
                    path, advice);
            return;
        }
    }
}

// ---- Recovering -------------------------------------------------------------------------

void CRSingleFileRecover::Recover() noexcept
{
    const CAFmtArg path = TextArg(TargetPath());
    LoggedOperation operation(targetVfs, (options & kRecoverLogStart) != 0 ? kLogRecoverInfo : kLogRecover,
                              GetEngineText(kTextRecoveringFile), path);
    Check();
    if (GetState() == kStatusInProgress) DoRecover();
    // The log line works on a copy. The change below affects only what is logged, and the caller
    // still finds kStatusFileExists in m_result, on which it can act.
    operation.status = m_result;
    // An existing target left to the caller ends the line unlogged.
    if ((options & kRecoverExistsToCaller) != 0 && m_result.code == kStatusFileExists)
        operation.status.code = kStatusInProgress;
    operation.End();
}

void CRSingleFileRecover::DeleteTargetIfAsked() noexcept
{
    // Deletes whatever the target path names at this moment, so a suffix added for a side file
    // must be cut off before the call.
    if ((options & kRecoverDeleteIncomplete) != 0 && targetVfs != nullptr) targetVfs->DeleteItem(TargetPath());
}

bool CRSingleFileRecover::CreateMissingFolders() noexcept
{
    // True means the caller may go on, not that the folders exist. Without the option nothing is
    // tried, and of the answers of the walk only a refused logon stops the recovery here.
    if ((options & kRecoverCreateFolders) == 0) return true;
    NetConnectRequest connection;
    connection.flags = kNetConnectAdd;
    uint32_t error = ERROR_INVALID_PARAMETER;
    CWideCharArray failing;
    // Other answers are left to the writer, which reports a missing folder
    // when it creates the file.
    if (WalkVfsPath(targetVfs, TargetPath(), 0, &connection, &failing, &error) == kWalkLogonFailed) {
        SetResultCode(kStatusLogonRefused, error);
        return false;
    }
    return true;
}

bool CRSingleFileRecover::MakeTemporaryName(CWideCharArray& path) noexcept
{
    // Keeps the target's folder and replaces the last component, so the later rename stays within
    // one folder: "out/a.txt" becomes "out/.qm", a unique id in hexadecimal and ".tmp". A 64-bit
    // id has at most 16 such digits, which makes 23 units at most and fits the 40 of the buffer.
    const uint32_t folder = FileNameStart();
    for (uint32_t attempt = 0; attempt < kTempNameTries; ++attempt) {
        char16_t name[40];
        char16_t digits[24];
        if (UInt64ToTextW(NewUniqueId64(), digits, 16, 24) == nullptr) return false;
        name[0] = 0;
        StrCatNW(name, u".qm", 40);
        StrCatNW(name, digits, 40);
        StrCatNW(name, u".tmp", 40);
        path.Clear();
        if (!path.InsertAt(TargetPath(), 0, folder) || !path.InsertAt(name, folder, SafeWideLength(name))) return false;
        const char16_t* text = Terminated(path);
        VfsItemInfo item;
        item.mask = kVfsItemAttributes;
        // An answer other than 0 means that no item was found under the name, so it is taken. The
        // path is left with its terminator, and CopyMainData counts on that when it computes the
        // name's length.
        if (targetVfs->GetItemInfo(text, &item, nullptr, nullptr, nullptr) != 0) return true;
    }
    return false;
}

OperationStatus CRSingleFileRecover::CopyMainData(bool replacing) noexcept
{
    keepDigest = true;
    // The file stays open for its times (ApplyInfo); a replacement keeps
    // the temporary file's handle, which the rename leaves on the file.
    holdWrittenFile = true;
    // The hold is dropped on every return, including the early failures, so streams and side files
    // written later are not held open in place of the main file. The file itself is closed at the
    // end of DoRecover.
    struct HoldEnds {
        bool& hold;
        ~HoldEnds() { hold = false; }
    } holdEnds{holdWrittenFile};
    if (!replacing) return WriteStream(*this, m_source, StreamKey::Make(kAttrKindData, u""), nullptr, 0, nullptr, 0);

    // The user's file stays until its replacement is complete: the data
    // goes to a temporary file beside it, renamed over it at the end.
    CWideCharArray real;
    CWideCharArray temporary;
    if (!real.InsertAt(TargetPath(), 0, TargetPathLength()) || !MakeTemporaryName(temporary)) {
        OperationStatus failed = OperationStatus::Start(targetVfs);
        failed.SetFromOsError(ERROR_NOT_ENOUGH_MEMORY);
        return failed;
    }
    const char16_t* realPath = Terminated(real);
    const uint32_t folder = FileNameStart();
    // WriteStream takes its destination from this object, so the target path itself is turned into
    // the temporary name for the time of the copy. Only the last component changes, and the 1
    // subtracted below is the terminator that MakeTemporaryName left in the array.
    TruncateTargetPath(folder);
    AppendToTargetPath(temporary.ItemAt(folder), int32_t(temporary.GetCount() - 1 - folder));
    OperationStatus copied = WriteStream(*this, m_source, StreamKey::Make(kAttrKindData, u""), nullptr, 0, nullptr, 0);
    // The real name is put back before the outcome is looked at, so each return below leaves the
    // path as it came, for the messages and for the attributes that follow.
    TruncateTargetPath(folder);
    AppendToTargetPath(realPath + folder);
    const char16_t* tempPath = Terminated(temporary);
    if (copied.code != kStatusSuccess) {
        // A copy that gave up leaves the temporary file where it is; any other failure removes it.
        // Either way the user's file has not been touched yet.
        if (copied.givenUp == 0) targetVfs->DeleteItem(tempPath);
        return copied;
    }
    uint32_t error = targetVfs->ReplaceItem(tempPath, realPath);
    if (error == ERROR_NOT_SUPPORTED) {
        // A VFS without a replacing move: the old file goes only now.
        VfsItemInfo plain;
        plain.mask = kVfsItemAttributes;
        plain.attributes = 0;
        // The attributes are cleared before the delete because a file marked read-only can refuse
        // to be deleted.
        targetVfs->SetItemInfo(realPath, &plain, nullptr);
        targetVfs->DeleteItem(realPath);
        error = targetVfs->MoveItem(tempPath, realPath);
    }
    if (error != 0) {
        targetVfs->DeleteItem(tempPath);
        OperationStatus failed = OperationStatus::Start(targetVfs);
        failed.detail = error;
        failed.SetFromOsError(error);
        return failed;
    }
    return copied;
}

// Tries to settle in one call whether the name is free and to make the file. True with openedFile
// set means it was made; true without it means the name exists and the result already says so;
// false means nothing was settled and the caller must look for itself. Creating only when new
// leaves no gap between the look and the creation.
bool CRSingleFileRecover::OpenNewTarget() noexcept
{
    if ((options & kRecoverReplaceExisting) != 0 || !VfsOpensCreateNew(targetVfs) || !TargetPathStaysInFolder())
        return false;
    uint32_t error = 0;
    openedFile.attach(
        targetVfs->OpenFile(nullptr, TargetPath(), kVfsOpenRead | kVfsOpenWrite | kVfsOpenCreateNew, &error));
    if (!openedFile && error == ERROR_FILE_EXISTS) SetResultCode(kStatusFileExists, 0);
    return openedFile || error == ERROR_FILE_EXISTS;
}

void CRSingleFileRecover::RecoverData(IRFileAttr* attributes, bool* dataWritten) noexcept
{
    // The made file is closed when the data's copy did not take it.
    struct DropOpened {
        if_ptr<IRIOSequential>& file;
        ~DropOpened() { file.reset(); }
    } dropOpened{openedFile};
    // The raw form is read from the attribute list, so without that list an encrypted file is
    // handled like any other.
    const bool encrypted = m_encrypted != 0 && attributes != nullptr;
    bool replacing = false;
    if (!encrypted && OpenNewTarget()) {
        // Made where nothing had the name: its folders are there, and no
        // look before was needed. An existing name ends here as the look
        // would have ended it.
        if (!openedFile) return;
    } else {
        VfsItemInfo existing;
        existing.mask = kVfsItemAttributes;
        if (targetVfs->GetItemInfo(TargetPath(), &existing, nullptr, nullptr, nullptr) == 0) {
            const bool isFolder =
                (existing.mask & kVfsItemAttributes) != 0 && (existing.attributes & kAbsAttrFolder) != 0;
            // A folder under the file's name is never replaced, even when replacing is allowed:
            // the option covers files only.
            if ((options & kRecoverReplaceExisting) == 0 || isFolder) {
                SetResultCode(kStatusFileExists, 0);
                return;
            }
            replacing = true;
        }
        if (!CreateMissingFolders()) return;
    }
    if (encrypted) {
        // The raw import has three outcomes. Success means the data is written and the plain copy
        // below is skipped. A given-up import ends the recovery. Any other failure saves the raw
        // form beside the file, under its name with ".$efs", and then lets the plain copy go
        // ahead.
        StoreResult(ImportEncryptedRaw(*this, attributes));
        if (m_result.code == kStatusSuccess) {
            *dataWritten = true;
        } else if (m_result.givenUp != 0) {
            DeleteTargetIfAsked();
            return;
        } else {
            const uint32_t before = AppendToTargetPath(u".$efs");
            const uint32_t count = attributes->GetCount();
            for (uint32_t i = 0; i < count; ++i) {
                AttrDescriptor descriptor;
                if (!attributes->GetAttrInfo(i, &descriptor) || descriptor.kind != kAttrKindEfsData) continue;
                if_ptr<IRInterface> stream(attributes->OpenAttr(nullptr, i, IID_IRIO));
                if (!stream) continue;
                const OperationStatus saved =
                    WriteSideFile(static_cast<IRIO*>(stream.get()), StreamKey::FromDescriptor(descriptor), before);
                if (saved.code == kStatusSuccess) {
                    // The data below is the encrypted bytes as read: the user
                    // must know the file is encrypted and where its raw form is.
                    LogMessageArg1(kLogRecoverWarning, GetEngineText(kTextEncryptedDump), TextArg(TargetPath()));
                }
                // Only the first raw stream that opens is saved, whether or not its writing
                // succeeded, since further ones would compete for the same name.
                break;
            }
            TruncateTargetPath(before);
        }
        // Turning the option off keeps RecoverAttributes from writing the named streams of an
        // encrypted file, both after a successful import and after the fallback.
        options &= ~kRecoverStreams;
    }
    if (!*dataWritten) {
        // This replaces the result of a failed import, so a file whose raw form could not be
        // imported still counts as recovered when its plain copy succeeds.
        StoreResult(CopyMainData(replacing));
        if (m_result.code != kStatusSuccess) {
            // In replace mode the target is still the user's intact file.
            if (!replacing) DeleteTargetIfAsked();
            return;
        }
        *dataWritten = true;
    }
}

bool CRSingleFileRecover::RecoverFolder(bool* dataWritten) noexcept
{
    VfsItemInfo existing;
    existing.mask = kVfsItemAttributes;
    if (targetVfs->GetItemInfo(TargetPath(), &existing, nullptr, nullptr, nullptr) == 0) {
        // A folder that is already there is a success and is left as it is, so many files can be
        // recovered into the same tree without the option to replace.
        if ((existing.attributes & kAbsAttrFolder) != 0) {
            SetResultCode(kStatusSuccess, 0);
            *dataWritten = true;
            return true;
        }
        if ((options & kRecoverReplaceExisting) == 0) {
            SetResultCode(kStatusFileExists, 0);
            return false;
        }
        // A file stands where the folder must go, and one name cannot hold both. It is deleted
        // before the folder is created, and a failed delete ends the attempt with its own error.
        VfsItemInfo plain;
        plain.mask = kVfsItemAttributes;
        targetVfs->SetItemInfo(TargetPath(), &plain, nullptr);
        OperationStatus deleted = OperationStatus::Start(targetVfs);
        deleted.SetFromOsError(targetVfs->DeleteItem(TargetPath()));
        StoreResult(deleted);
        if (deleted.code != kStatusSuccess) return false;
    }
    if (!CreateMissingFolders()) return false;
    OperationStatus created = OperationStatus::Start(targetVfs);
    // A path that does not stay in its folder is refused without asking the file system, and is
    // reported like an invalid name.
    const uint32_t error = TargetPathStaysInFolder() ? targetVfs->CreateFolder(TargetPath()) : ERROR_INVALID_NAME;
    created.detail = error;
    created.SetFromOsError(error);
    StoreResult(created);
    if (created.code != kStatusSuccess) return false;
    *dataWritten = true;
    return true;
}

bool CRSingleFileRecover::RecoverNamedStream(IRIO* attribute, const StreamKey& key) noexcept
{
    if (m_result.givenUp != 0) return false;
    const CAFmtArg name = TextArg(key.name);
    const CAFmtArg path = TextArg(TargetPath());
    LoggedOperation operation(targetVfs, (options & kRecoverLogStreams) != 0 ? kLogRecoverInfo : kLogRecover,
                              GetEngineText(kTextRecoveringStream), name, path);
    // The stream is addressed as a part of the file: "a.txt" and "notes" give "a.txt:notes". The
    // returned length is that of the path before the colon, and cutting back to it restores the
    // path in one step.
    const uint32_t before = AppendToTargetPath(u":");
    AppendToTargetPath(key.name);
    const OperationStatus copied = WriteBesideFile(attribute, key);
    TruncateTargetPath(before);
    // Only a success is put on the log line. A failure here is not final, because
    // RecoverAttributes then saves the stream as a side file, which logs its own outcome.
    if (copied.code == kStatusSuccess) operation.status = copied;
    operation.End();
    return copied.code == kStatusSuccess;
}

bool CRSingleFileRecover::SaveAttributeAsFile(IRIO* attribute, const char16_t* displayName, const char16_t* suffix,
                                              OperationStatus* status) noexcept
{
    if (m_result.givenUp != 0) return false;
    // The suffix is added before the path is taken for the message, so the log names the side file
    // and not the recovered file. The length from before goes on to WriteSideFile, which can tell
    // from it whether the suffix added anything.
    const uint32_t before = AppendToTargetPath(suffix);
    const CAFmtArg name = TextArg(displayName);
    const CAFmtArg path = TextArg(TargetPath());
    LoggedOperation operation(targetVfs, (options & kRecoverLogSideFiles) != 0 ? kLogRecoverWarning : kLogRecover,
                              GetEngineText(kTextSavingAttribute), name, path);
    const OperationStatus copied = WriteSideFile(attribute, StreamKey::Make(kAttrKindData, displayName), before);
    TruncateTargetPath(before);
    operation.status = copied;
    operation.End();
    if (status != nullptr) *status = copied;
    return copied.code == kStatusSuccess;
}

OperationStatus CRSingleFileRecover::SideFilePlace(uint32_t fileLength) const noexcept
{
    OperationStatus place = OperationStatus::Start(targetVfs);
    place.code = kStatusSuccess;
    VfsItemInfo existing;
    existing.mask = kVfsItemAttributes;
    // A suffix cut to the room the file's name leaves may be empty: the
    // side file would then empty the recovered file itself. And another
    // recovered file of the folder may hold the side file's name.
    if (TargetPathLength() == fileLength ||
        ((options & kRecoverReplaceExisting) == 0 &&
         targetVfs->GetItemInfo(TargetPath(), &existing, nullptr, nullptr, nullptr) == 0))
        place.code = kStatusFileExists;
    return place;
}

OperationStatus CRSingleFileRecover::WriteSideFile(IRIO* stream, const StreamKey& key, uint32_t fileLength) noexcept
{
    const OperationStatus place = SideFilePlace(fileLength);
    if (place.code != kStatusSuccess) return place;
    return WriteBesideFile(stream, key);
}

OperationStatus CRSingleFileRecover::WriteBesideFile(IRIO* stream, const StreamKey& key) noexcept
{
    // WriteStream leaves its digest in the same members for every stream, so the main file's
    // digest is set aside here. Clearing the mark first ensures that a digest found afterwards
    // belongs to this stream. It is recorded under the path with its suffix still on, and the main
    // digest comes back on success and failure alike.
    const uint8_t ownPresent = digestPresent;
    uint8_t own[kMd5DigestSize];
    std::memcpy(own, digest, kMd5DigestSize);
    digestPresent = 0;
    const OperationStatus written = WriteStream(*this, stream, key, nullptr, 0, nullptr, 0);
    if (written.code == kStatusSuccess && digestPresent != 0) m_sideFiles.Add(TargetPath(), TargetPathLength(), digest);
    std::memcpy(digest, own, kMd5DigestSize);
    digestPresent = ownPresent;
    return written;
}

namespace {

// Whether the options have a stream of this descriptor written (below): a
// stream of any other is never opened.
bool AttributeIsWritten(const AttrDescriptor& descriptor, uint32_t options) noexcept
{
    // These tests must stay in step with the branches in RecoverAttributes: a kind handled there
    // but not let through here would never be opened, and one let through here without a branch
    // there would be opened for nothing.
    if ((descriptor.flags & kAttrFlagMarked) != 0 && (options & kRecoverMarkedAttrs) == 0) return false;
    return (descriptor.kind == kAttrKindSecurity && (options & kRecoverSecurity) != 0) ||
           (descriptor.kind == kAttrKindEaData && (options & kRecoverEa) != 0) ||
           (descriptor.kind == kAttrKindHfsData && (options & kRecoverStreams) != 0) ||
           IsRecoveredNamedStream(descriptor, options);
}

}  // namespace

void CRSingleFileRecover::RecoverAttributes(IRFileAttr* attributes, bool dataWritten) noexcept
{
    bool needsAppleDouble = false;
    for (uint32_t i = 0; i < attributes->GetCount(); ++i) {
        // Once a write has given up, nothing more is tried. Ordinary failures of single attributes
        // do not end the loop or change the result, because the main data is already in place.
        if (m_result.givenUp != 0) return;
        if (IsCancelled()) {
            SetResultCode(kStatusCancelled, 0);
            break;
        }
        AttrDescriptor descriptor;
        if (!attributes->GetAttrInfo(i, &descriptor) || !AttributeIsWritten(descriptor, options)) continue;
        if_ptr<IRInterface> opened(attributes->OpenAttr(nullptr, i, IID_IRIO));
        auto* stream = static_cast<IRIO*>(opened.get());
        if (stream == nullptr) continue;
        if (descriptor.kind == kAttrKindSecurity && (options & kRecoverSecurity) != 0) {
            // The attribute is attached to the written file where possible. If there is no written
            // file to attach to, or attaching fails, its bytes are kept in a side file so that
            // they are not lost. The extended attributes below follow the same rule.
            if (!dataWritten || WriteBackupStream(*this, descriptor, stream).code != kStatusSuccess)
                SaveAttributeAsFile(stream, u"Security", u".$sec");
        } else if (descriptor.kind == kAttrKindEaData && (options & kRecoverEa) != 0) {
            if (!dataWritten || WriteBackupStream(*this, descriptor, stream).code != kStatusSuccess)
                SaveAttributeAsFile(stream, u"EA", u".$ea");
        } else if (descriptor.kind == kAttrKindHfsData && (options & kRecoverStreams) != 0) {
            // A failure here writes nothing yet. One file made after the loop from the whole
            // attribute list covers however many of these attributes failed.
            if (WriteMacAttribute(*this, descriptor, stream).code != kStatusSuccess) needsAppleDouble = true;
        } else if (IsRecoveredNamedStream(descriptor, options)) {
            char16_t name[kStreamNameUnits + 1] = {};
            const bool relaxed = (vfsFlags & kVfsFlagRelaxedNames) != 0;
            const int32_t length = SafeStreamName(descriptor.name, descriptor.nameLength, relaxed, name);
            if (length <= 0) continue;
            StreamKey safeKey = StreamKey::Make(kAttrKindData, name, length);
            if (!RecoverNamedStream(stream, safeKey)) {
                const uint32_t nameStart = FileNameStart();
                const uint32_t fileUnits = TargetPathLength() - nameStart;
                char16_t component[kStreamSideFileUnits + 1] = {};
                const uint32_t componentLength =
                    SideFileComponent(TargetPath() + nameStart, fileUnits, name, uint32_t(length), component);
                char16_t suffix[kStreamSideFileUnits + 1] = {};
                // The suffix is what the cleaned name has beyond the file name. For "a.txt" and
                // "notes" the component is "a.txt.$data.notes", 17 units, and 17 - 5 leaves
                // ".$data.notes", 12 units. If cleaning cut the name to 5 units or fewer the
                // suffix is empty, and SideFilePlace then refuses to write.
                const uint32_t suffixUnits = componentLength > fileUnits ? componentLength - fileUnits : 0;
                std::memcpy(suffix, component + fileUnits, suffixUnits * sizeof(char16_t));
                suffix[suffixUnits] = 0;
                // A stream its volume cannot give whole (its data past the
                // disk's end, a read that failed) is written as far as it
                // goes, and the file is not recovered whole.
                OperationStatus saved;
                // Only a source that could not be read makes the file incomplete. A side file
                // refused for another reason, such as a name already in use, leaves the result as
                // it is.
                if (!SaveAttributeAsFile(stream, name, suffix, &saved) && saved.code == kStatusCantReadRecoverSource)
                    m_streamIncomplete = true;
            }
        }
    }
    if (needsAppleDouble && m_result.givenUp == 0) {
        const uint32_t start = FileNameStart();
        // The AppleDouble convention puts "._" before the file name, so "out/a.txt" becomes
        // "out/._a.txt". The two units go in at the start of the name and are taken out at the
        // same place below, so the path must not change in between.
        targetPath.InsertAt(u"._", start, 2);
        const CAFmtArg what = TextArg(u"HFS");
        const CAFmtArg path = TextArg(TargetPath());
        LoggedOperation operation(targetVfs, (options & kRecoverLogSideFiles) != 0 ? kLogRecoverWarning : kLogRecover,
                                  GetEngineText(kTextSavingAttribute), what, path);
        // Less 2 is the length of the file's own path. The path is always longer than that here,
        // so only the test for an existing item can refuse the place.
        operation.status = SideFilePlace(TargetPathLength() - 2);
        if (operation.status.code == kStatusSuccess) {
            // This file does not pass through WriteBesideFile, which would set the main file's
            // digest aside, so keeping the digest is switched off while it is written.
            keepDigest = false;
            operation.status = WriteAppleDouble(*this, attributes);
            keepDigest = true;
        }
        operation.End();
        targetPath.RemoveAt(start, 2);
    }
}

void CRSingleFileRecover::DoRecover() noexcept
{
    // The written file is closed when its recovery ends.
    struct CloseWritten {
        if_ptr<IRIOSequential>& file;
        ~CloseWritten() { file.reset(); }
    } closeWritten{writtenFile};
    if (targetVfs == nullptr) {
        // No file system to write to: nothing is written.
        SetResultCode(kStatusCantOpenRecoverSource, 0);
        return;
    }
    // The smart pointer holds the interface for the whole method; the plain pointer below only
    // borrows it. It is null without a source or when the source has no attribute list, and the
    // attributes are then skipped.
    if_ptr<IRInterface> part(m_source != nullptr ? m_source->QueryInterface(IID_IRFileAttr) : nullptr);
    auto* attributes = static_cast<IRFileAttr*>(part.get());
    bool dataWritten = false;
    m_streamIncomplete = false;
    // There are three cases: a file with a source, a folder, and neither, where only infos or the
    // owner are set on an existing target. The last one passes both branches with its result still
    // in progress.
    if (m_folder == 0 && m_source != nullptr) {
        RecoverData(attributes, &dataWritten);
        if (!dataWritten) return;
    } else if (m_folder != 0) {
        if (!RecoverFolder(&dataWritten)) return;
    }
    if (attributes != nullptr) {
        RecoverAttributes(attributes, dataWritten);
        if (m_result.givenUp != 0) return;
    }
    // The lists are logged after the attributes, because reading the named streams can add regions
    // of their own.
    LogRegionLists();
    const bool infoOnly = m_source == nullptr && m_folder == 0;
    // A run that only sets infos has no success code yet, so it needs its own condition. There the
    // answer of ApplyInfo becomes the result; after written data a failure to set times or owner
    // does not turn the recovery into a failure.
    if ((m_result.code == kStatusSuccess || infoOnly) && (m_infoPresent != 0 || m_ownerPresent != 0)) {
        const OperationStatus applied = ApplyInfo();
        if (infoOnly) StoreResult(applied);
    }
    // This comes last, so a file with an incomplete stream still gets its times and attributes. It
    // replaces only a success and never hides an earlier error.
    if (m_streamIncomplete && m_result.code == kStatusSuccess) SetResultCode(kStatusCantReadRecoverSource, 0);
}

OperationStatus CRSingleFileRecover::ApplyInfo() noexcept
{
    VfsItemInfo item;
    item.mask = 0;
    if (m_infoPresent != 0) {
        // One time bit is enough to have all three times set, so the infos must carry usable
        // values in each of them.
        if ((m_info.flags & kRecoverInfoTimesMask) != 0) {
            item.creationTime = m_info.creationTime;
            item.lastWriteTime = m_info.lastWriteTime;
            item.lastAccessTime = m_info.lastAccessTime;
            item.mask |= kVfsItemTimes;
        }
        if ((m_info.flags & kRecoverInfoAttributes) != 0) {
            item.attributes = m_info.attributes;
            item.mask |= kVfsItemAttributes;
        }
    }
    if (m_ownerPresent != 0) {
        item.ownerId = m_owner[0];
        item.groupId = m_owner[1];
        item.mask |= kVfsItemOwner;
    }
    OperationStatus result = OperationStatus::Start(targetVfs);
    uint32_t timesError = ERROR_NOT_SUPPORTED;
    if ((item.mask & kVfsItemTimes) != 0 && writtenFile) {
        // The written file is still open: its times are set on its handle.
        const uint64_t creation = static_cast<uint64_t>(item.creationTime);
        const uint64_t lastWrite = static_cast<uint64_t>(item.lastWriteTime);
        const uint64_t lastAccess = static_cast<uint64_t>(item.lastAccessTime);
        timesError = SetOsFileTimes(writtenFile.get(), &creation, &lastWrite, &lastAccess);
        // Any answer but not supported counts as final, even a failure, and the times are then not
        // tried again by path. Only a handle that cannot do it leaves them for SetItemInfo.
        if (timesError != ERROR_NOT_SUPPORTED) item.mask &= ~kVfsItemTimes;
    }
    // The attributes too, when nothing else is left for the path: after the
    // times, as SetItemInfo orders them, without a look at the path.
    uint32_t error = ERROR_NOT_SUPPORTED;
    // Holds only when the attributes are all that remains. If an owner is also to be set, the path
    // must be used anyway, and one call then does both.
    if (item.mask == kVfsItemAttributes && writtenFile) {
        error = SetOsFileAttributes(writtenFile.get(), item.attributes);
        if (error != ERROR_NOT_SUPPORTED) item.mask = 0;
    }
    // As SetItemInfo answers: the owner's answer replaces the times', a
    // failure of the attributes replaces both.
    if (item.mask != 0)
        error = targetVfs->SetItemInfo(TargetPath(), &item, nullptr);
    else if (error == ERROR_NOT_SUPPORTED)
        error = 0;
    // The times' answer is used only when the handle took them, no owner was set and nothing later
    // failed. If setting the times fails with error 5 and the attributes succeed, error is 0 and
    // the result is 5. With an owner in the mask, the answer of the path call counts instead.
    const bool pathAnswers = timesError == ERROR_NOT_SUPPORTED || (item.mask & kVfsItemOwner) != 0 || error != 0;
    result.SetFromOsError(pathAnswers ? error : timesError);
    return result;
}

// ---- Reading and the region lists -----------------------------------------------------

uint32_t CRSingleFileRecover::ReadWithRecoverHook(IRIO* source, void* buffer, int64_t offset, uint32_t size,
                                                  const StreamKey& key, int32_t* state) noexcept
{
    if (source == nullptr) return 0;
    // The status object is shared by all reads of this recoverer, so its hook and pattern are
    // saved here and put back after the read. The context and the pattern are locals of this call,
    // and a pointer to them left in the status would dangle.
    const IoHookRoutine savedHook = status.hook;
    void* const savedContext = status.hookContext;
    const void* const savedPattern = status.fillPattern;
    const uint32_t savedPatternLength = status.fillPatternLength;
    HookContext context{this, &key, state};
    status.hook = &RecoverReadHook;
    status.hookContext = &context;
    uint8_t pattern[kConfigPatternCapacity];
    if (CRConfig* config = GetEngineConfig()) {
        const uint32_t length = config->GetBlob(ConfigBlob::FileRecBadSecPattern, pattern, sizeof pattern);
        if (length != 0) {
            status.fillPattern = pattern;
            // The length is limited to the local buffer, so a longer configured pattern cannot
            // make the reader run past its end. With no configured pattern the one already in the
            // status stays in force.
            status.fillPatternLength = length < sizeof pattern ? length : uint32_t(sizeof pattern);
        }
    }
    status.tracker = (options & kRecoverCollectRegions) != 0 ? m_regions.FindOrAdd(key) : nullptr;
    const uint32_t read = source->Read(buffer, offset, size, &status);
    status.tracker = nullptr;
    status.hook = savedHook;
    status.hookContext = savedContext;
    status.fillPattern = savedPattern;
    status.fillPatternLength = savedPatternLength;
    return read;
}

uint32_t CRSingleFileRecover::RecoverReadHook(IoRequest* request) noexcept
{
    if (request == nullptr || request->status == nullptr) return kIoHookFail;
    auto* context = static_cast<HookContext*>(request->status->hookContext);
    // A short read that came without a code still failed.
    if (request->status->statusCode == 0) CRIoStatus::StoreError(request->status, kStatusReadFailed);
    if (context == nullptr) return DefaultIoHook(request);
    CRSingleFileRecover* self = context->recoverer;
    const bool skipFile = (self->options & kRecoverSkipOnReadError) != 0;
    // When files with errors are to be skipped, the default hook is not asked and the read fails
    // at once. In the other mode its decision is passed on unchanged.
    const uint32_t decision = skipFile ? kIoHookFail : DefaultIoHook(request);
    // Only a decision that gives up data, by failing or skipping, is counted and logged. Any other
    // decision leaves the error count as it is.
    if (request->status->statusCode != 0 && (decision == kIoHookFail || decision == kIoHookSkip)) {
        ++self->readErrors;
        CWideCharArray file;
        self->StreamDisplayName(*context->key, file);
        CWideCharArray disk;
        if (request->object != nullptr) {
            if_ptr<IRInterface> infos(request->object->QueryInterface(IID_IRInfos));
            if (infos) ReadStringProperty(disk, static_cast<IRInfos*>(infos.get()), DI_NAME);
        }
        const uint32_t sectorSize = request->sectorSize != 0 ? request->sectorSize : 512;
        CAFmtArg sector;
        // Sectors are numbered from 1 in the message: with 512-byte sectors a failure at offset
        // 1024 is 1024 / 512 + 1 = sector 3. The size 512 is assumed when the request does not
        // give one, which also avoids a division by zero.
        sector.SetInt(int32_t(uint32_t(request->failingOffset / sectorSize + 1)), 0, kFmtUnsigned);
        uint32_t message = kTextPartUnreadable;
        // The state tells the code that started the read that the file was skipped. A state of
        // kReadStateNoSkip, or none at all, keeps the milder message about an unreadable part,
        // although the read still fails.
        if (skipFile && context->state != nullptr && *context->state != kReadStateNoSkip) {
            *context->state = kReadStateSkipped;
            message = kTextFileSkipped;
        }
        TraceW3(kLogReadError, GetEngineText(message), TextArg(Terminated(file)), TextArg(Terminated(disk)), sector);
    }
    return decision;
}

// Builds a name for messages only, never a path to open. Attributes of special kinds get a dollar
// sign, as in "a.txt:$EA", a named data stream reads "a.txt:notes", and the main data is shown by
// the plain path.
void CRSingleFileRecover::StreamDisplayName(const StreamKey& key, CWideCharArray& out) const noexcept
{
    out.Clear();
    out.InsertAt(TargetPath(), 0, TargetPathLength());
    const char16_t* suffix = nullptr;
    bool dollar = true;
    switch (key.kind) {
    case int32_t(kAttrKindSecurity):
        suffix = u"Security";
        break;
    case int32_t(kAttrKindHfsData):
        suffix = key.name;
        break;
    case int32_t(kAttrKindEaData):
        suffix = u"EA";
        break;
    case int32_t(kAttrKindEfsData):
        suffix = u"EFS";
        break;
    default:
        dollar = false;
        if (key.name[0] != 0) suffix = key.name;
        break;
    }
    if (suffix != nullptr) {
        AppendText(out, dollar ? u":$" : u":");
        AppendText(out, suffix);
    }
    Terminated(out);
}

void CRSingleFileRecover::LogRegionLists() noexcept
{
    if ((options & kRecoverCollectRegions) == 0) return;
    StreamRegionCursor cursor;
    while (m_regions.Next(cursor)) {
        for (uint32_t i = 0; i < cursor.value->Count(); ++i) {
            const uint32_t kind = cursor.value->KindAt(i);
            if (kind != kIoRegionUnreadableFilled && kind != kIoRegionReadUnstably) continue;
            const RegionList& list = cursor.value->ListAt(i);
            if (list.Count() == 0) continue;
            CWideCharArray text;
            for (uint32_t r = 0; r < list.Count(); ++r) {
                char16_t piece[64];
                CAFmtArg first;
                first.SetInt64(list.At(r).start, 0, kFmtSigned);
                CAFmtArg last;
                // The range is shown with its last byte, while the region's end lies one past it:
                // a region that starts at 512 and ends at 1024 appears as "512-1023". Later ranges
                // are joined with a comma.
                last.SetInt64(IoRegionEnd(list.At(r)) - 1, 0, kFmtSigned);
                FormatArgs2W(piece, 64, r == 0 ? u"%1-%2" : u",%1-%2", first, last);
                AppendText(text, piece);
            }
            CWideCharArray name;
            StreamDisplayName(cursor.key, name);
            TraceW2(kLogReadError,
                    GetEngineText(kind == kIoRegionUnreadableFilled ? kTextRegionsUnread : kTextRegionsUnstable),
                    TextArg(Terminated(name)), TextArg(Terminated(text)));
        }
    }
}

// ---- Record and result --------------------------------------------------------------------

void CRSingleFileRecover::GetRecord(RecoverFileRecord* record, int64_t* done) noexcept
{
    // The record is filled with pointers into this object and with the source as it is, without a
    // new reference. They hold only while this object lives and is not prepared again, so a caller
    // that keeps them longer must make copies.
    if (record != nullptr) {
        *record = RecoverFileRecord{};
        record->options = options;
        record->targetPath = HasTargetPath() ? TargetPath() : nullptr;
        record->folder = m_folder;
        record->info = m_infoPresent != 0 ? &m_info : nullptr;
        record->owner = m_ownerPresent != 0 ? m_owner : nullptr;
        record->sourceObject = m_source;
    }
    if (done != nullptr) *done = bytesDone.load();
}

void CRSingleFileRecover::SetResult(uint32_t code, uint32_t detail, int64_t done, CBufRef digestBytes, int32_t errors,
                                    const StreamRegionMap* regions) noexcept
{
    m_result.code = code;
    m_result.detail = detail;
    m_resultCode.store(code);
    bytesDone.store(done);
    readErrors.store(errors);
    // A digest of any other size is ignored, and the one already held stays with its mark.
    if (digestBytes.data != nullptr && digestBytes.size == kMd5DigestSize) {
        std::memcpy(digest, digestBytes.data, kMd5DigestSize);
        digestPresent = 1;
    }
    if (regions != nullptr) m_regions.CopyFrom(*regions);
}

IRSingleFileRecover* CreateSingleFileRecover(IRSingleFileRecover** out, IRInterface* target, uint32_t options) noexcept
{
    auto* recoverer = new (std::nothrow) CRSingleFileRecover(target, options);
    // With no memory both the return value and the out parameter become null. Otherwise they are
    // the same pointer, and no reference is added for the second one, so the caller must not
    // release it twice.
    IRSingleFileRecover* part = recoverer != nullptr ? static_cast<IRSingleFileRecover*>(recoverer) : nullptr;
    if (out != nullptr) *out = part;
    return part;
}

uint32_t StreamSideFileName(const char16_t* fileName, uint32_t fileUnits, const char16_t* stream, uint32_t streamUnits,
                            bool relaxed, char16_t* out) noexcept
{
    // Gives the name a stream's side file would get, through the same two helpers as
    // RecoverAttributes, so both agree on the name. Here the whole component is returned and not
    // just the suffix. The buffer needs kStreamSideFileUnits units and a terminator; with no
    // usable name it holds an empty text and the answer is 0.
    out[0] = 0;
    char16_t name[kStreamNameUnits + 1] = {};
    const int32_t length = SafeStreamName(stream, streamUnits, relaxed, name);
    if (length <= 0 || fileName == nullptr) return 0;
    return SideFileComponent(fileName, fileUnits, name, uint32_t(length), out);
}

bool IsRecoveredNamedStream(const AttrDescriptor& descriptor, uint32_t options) noexcept
{
    // A data stream without a name is the file's main data, which CopyMainData has written, so
    // only named ones pass. AttributeIsWritten and the loop in RecoverAttributes both rely on this
    // test, which keeps them from disagreeing about a stream.
    return ((descriptor.flags & kAttrFlagMarked) == 0 || (options & kRecoverMarkedAttrs) != 0) &&
           descriptor.kind == kAttrKindData && descriptor.name != nullptr && descriptor.nameLength != 0 &&
           (options & kRecoverStreams) != 0;
}
