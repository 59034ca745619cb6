#include "engine/io/recovered_file_writer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

#include "engine/io/abs_fs.h"
#include "engine/io/cached_io.h"
#include "engine/io/efs_raw_stream.h"
#include "engine/io/extended_path.h"
#include "engine/io/held_length.h"
#include "engine/io/path_under_root.h"
#include "engine/objects/if_ptr.h"
#include "engine/runtime/aligned_buffer.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/checked_math.h"
#include "engine/runtime/file_name_chars.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "engine/runtime/win32_api.h"
#include "platform/win32/file_api.h"
#include "platform/win32/handle.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint32_t kTextRecoveringPart = 47364;  // "Recovering %1 of %2"
constexpr uint32_t kLogTypeDetail = 0x8001;      // Recover, Information
constexpr uint32_t kLogTypeQuiet = 0x8000;

// File-system kind and relaxed bit under which target names are checked.
constexpr uint32_t kTargetNameFsKind = 65;
constexpr uint32_t kVfsRelaxedBit = kVfsFlagRelaxedNames;

constexpr uint32_t kAppleDoubleMagic = 0x00051607;
constexpr uint32_t kAppleDoubleVersion = 0x00020000;
constexpr uint32_t kAppleDoubleFinderOffset = 50;
constexpr uint32_t kAppleDoubleMinHeader = 120;
// The AppleDouble header: u32 magic, u32 version, 16 filler bytes, u16 the
// entries' count, then entries of {u32 id, u32 offset, u32 length}: the
// Finder information's, then the resource fork's; after the Finder
// information two padding bytes and the extended attributes' header {"ATTR",
// u32 debug tag, u32 total size, u32 data start}.
namespace apple_double {
constexpr uint32_t kMagic = 0;
constexpr uint32_t kVersion = 4;
constexpr uint32_t kFiller = 8;
constexpr uint32_t kEntryCount = 24;  // u16, big-endian
constexpr uint32_t kFinderEntry = 26;
constexpr uint32_t kForkEntry = 38;
constexpr uint32_t kEntryOffset = 4;
constexpr uint32_t kEntryLength = 8;
constexpr uint32_t kAttrPadding = 82;  // u16 0
constexpr uint32_t kAttrMagic = 84;
constexpr uint32_t kAttrDebugTag = 88;
constexpr uint32_t kAttrTotalSize = 92;
constexpr uint32_t kAttrDataStart = 96;
}  // namespace apple_double
constexpr uint32_t kAppleDoubleFinderId = 9;
constexpr uint32_t kAppleDoubleForkId = 2;
constexpr uint32_t kFinderInfoSize = 32;
// The Finder information's first fields: the file's type and creator codes.
namespace finder_info {
constexpr uint32_t kType = 0;
constexpr uint32_t kCreator = 4;
}  // namespace finder_info

constexpr uint32_t kBackupStreamHeaderSize = 20;
constexpr uint32_t kBackupSecurityData = 3;
constexpr uint32_t kBackupEaData = 2;
constexpr uint32_t kBackupMaxStream = 65536;
constexpr uint32_t kWriteDac = 0x00040000;
constexpr uint32_t kWriteOwner = 0x00080000;
constexpr uint32_t kErrorInvalidSecurityDescr = 1338;
constexpr uint32_t kErrorEaFileCorrupt = 276;
constexpr uint32_t kErrorCallNotImplemented = 120;

const char16_t kResourceName[] = u"Resource";
const uint8_t kZeros[kRecoverPieceSize] = {};
constexpr uint32_t kSeekFromStart = 0;
const char16_t kFinderName[] = u"Finder";

// Calls piece(n) for the pieces of kZeros that make up `length` bytes;
// false at the first piece that answers false.
template <class Piece>
bool ForZeroPieces(int64_t length, Piece piece) noexcept
{
    while (length > 0) {
        const uint32_t n = uint32_t(length < int64_t(sizeof kZeros) ? length : int64_t(sizeof kZeros));
        if (!piece(n)) return false;
        length -= n;
    }
    return true;
}

bool IsSeparator(char16_t c) noexcept { return c == u'/' || c == u'\\'; }

// Stores the OS error in the status and its mapped code (nothing without a
// target VFS).
void MapOsError(OperationStatus& result, uint32_t osError) noexcept
{
    if (result.provider == nullptr) return;
    result.detail = osError;
    result.SetFromOsError(osError);
}

OperationStatus Result(RecoverContext& context, uint32_t code) noexcept
{
    OperationStatus result = OperationStatus::Start(context.targetVfs);
    result.code = code;
    return result;
}

OperationStatus MakeWriteFailure(RecoverContext& context, const IoErrorTriple& error) noexcept
{
    OperationStatus result =
        Result(context, error.statusCode == kStatusInProgress ? kStatusWriteFailedNoCode : error.statusCode);
    result.detail = error.osError;
    if (error.osError != 0) MapOsError(result, error.osError);
    return result;
}

bool NameIs(const AttrDescriptor& descriptor, const char16_t* name, uint32_t length) noexcept
{
    return descriptor.name != nullptr && descriptor.nameLength == length &&
           std::memcmp(descriptor.name, name, length * sizeof(char16_t)) == 0;
}

constexpr uint32_t FourCc(const char (&code)[5]) noexcept
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint8_t(code[3]);
}

// The backup calls of kernel32, bound at run time.
using PFN_BackupWrite = BOOL (*)(HANDLE file, const uint8_t* buffer, DWORD bytes, DWORD* written, BOOL abort,
                                 BOOL processSecurity, void** context) noexcept;
using PFN_BackupRead = BOOL (*)(HANDLE file, uint8_t* buffer, DWORD bytes, DWORD* read, BOOL abort,
                                BOOL processSecurity, void** context) noexcept;

class CRBackupApi final : public CWin32Api {
public:
    CRBackupApi() noexcept
    {
        static const char* const kNames[] = {"BackupWrite", "BackupRead"};
        if (LoadModule("kernel32.dll") && BindEntryPoints(kNames, m_slots, std::size(m_slots))) {
            backupWrite = reinterpret_cast<PFN_BackupWrite>(m_slots[0]);
            backupRead = reinterpret_cast<PFN_BackupRead>(m_slots[1]);
        }
    }
    PFN_BackupWrite backupWrite = nullptr;
    PFN_BackupRead backupRead = nullptr;

private:
    FARPROC m_slots[2] = {};
};

CRBackupApi& GetBackupApi() noexcept
{
    static CRBackupApi api;
    return api;
}

bool IsLocalWindowsFs(uint32_t flags) noexcept { return (flags & kVfsFlagsLocalWindowsFs) == kVfsFlagsLocalWindowsFs; }

// Whether a target path stays under its folder part, the first
// folderLength characters of path (the rest is one name: no separator, not
// "." or ".."). With an absolute folder part ending in a separator the
// answer is that of the folder alone, whatever the name, so the last such
// folder's answer is kept for the files that follow it (per thread).
bool FolderHoldsItsNames(const char16_t* path, uint32_t folderLength) noexcept
{
    thread_local std::u16string lastFolder;
    thread_local bool lastAnswer = false;
    const std::u16string_view folder(path, folderLength);
    const bool keepable = folder.size() > 1 && folder[0] == u'/' && IsSeparator(folder.back());
    if (keepable && folder == lastFolder) return lastAnswer;
    CWideCharArray copy;
    const char16_t terminator = 0;
    if (!copy.InsertAt(path, 0, folderLength) || !copy.AppendChar(&terminator)) return false;
    const bool answer = IsPathUnderRoot(copy.ItemAt(0), path);
    if (keepable) {
        try {
            lastFolder.assign(folder);
            lastAnswer = answer;
        } catch (...) {
            lastFolder.clear();
        }
    }
    return answer;
}

}  // namespace

// ---- Context ----------------------------------------------------------------

RecoverContext::RecoverContext() noexcept = default;

RecoverContext::~RecoverContext()
{
    if (targetVfs != nullptr) targetVfs->Release();
}

void RecoverContext::SetTargetVfs(IRInterface* target) noexcept
{
    if (targetVfs != nullptr) targetVfs->Release();
    targetVfs = nullptr;
    vfsFlags = 0;
    if (target == nullptr) return;
    targetVfs = static_cast<IRVfs*>(target->QueryInterface(IID_IRVfs));
    if (targetVfs != nullptr) {
        if (const VfsInfoBlock* info = targetVfs->GetVfsInfo()) vfsFlags = info->flags;
    }
}

bool RecoverContext::SetTargetPath(const char16_t* text) noexcept
{
    targetPath.Clear();
    m_folderLength = 0;
    const bool relaxed = (vfsFlags & kVfsRelaxedBit) != 0;
    const uint32_t length = SafeWideLength(text);
    // Copied whole with its terminator, then each character the target
    // cannot hold replaced in place.
    if (text == nullptr || !targetPath.InsertAt(text, 0, length + 1)) {
        targetPath.Free();
        return false;
    }
    char16_t* chars = targetPath.ItemAt(0);
    for (uint32_t i = 0; i < length; ++i) {
        if ((ClassifyNameCharW(chars[i], kTargetNameFsKind, relaxed) & kNameCharInvalid) != 0) chars[i] = u'$';
    }
    m_folderLength = FileNameStart();
    return true;
}

const char16_t* RecoverContext::TargetPath() const noexcept
{
    return targetPath.GetCount() != 0 ? targetPath.ItemAt(0) : u"";
}

uint32_t RecoverContext::TargetPathLength() const noexcept
{
    return targetPath.GetCount() != 0 ? targetPath.GetCount() - 1 : 0;
}

uint32_t RecoverContext::AppendToTargetPath(const char16_t* text, int32_t length) noexcept
{
    const uint32_t before = TargetPathLength();
    if (targetPath.GetCount() == 0) {
        const char16_t terminator = 0;
        if (!targetPath.AppendChar(&terminator)) return before;
    }
    const uint32_t units = length < 0 ? SafeWideLength(text) : uint32_t(length);
    if (text != nullptr && units != 0) targetPath.InsertAt(text, before, units);
    return before;
}

void RecoverContext::TruncateTargetPath(uint32_t length) noexcept
{
    const uint32_t current = TargetPathLength();
    if (targetPath.GetCount() == 0 || length >= current) return;
    targetPath.RemoveAt(length, current - length);
}

uint32_t RecoverContext::FileNameStart() const noexcept
{
    const uint32_t length = TargetPathLength();
    const char16_t* path = TargetPath();
    for (uint32_t i = length; i > 0; --i) {
        if (IsSeparator(path[i - 1])) return i;
    }
    return 0;
}

bool RecoverContext::TargetPathStaysInFolder() const noexcept
{
    const char16_t* path = TargetPath();
    const uint32_t length = TargetPathLength();
    if (length <= m_folderLength) return false;
    // The name part may hold no separator, and no "." or ".." alone.
    const char16_t* name = path + m_folderLength;
    for (uint32_t i = m_folderLength; i < length; ++i) {
        if (IsSeparator(path[i])) return false;
    }
    if ((name[0] == u'.' && name[1] == 0) || (name[0] == u'.' && name[1] == u'.' && name[2] == 0)) return false;
    if (m_folderLength == 0) return true;
    return FolderHoldsItsNames(path, m_folderLength);
}

uint32_t RecoverContext::ReadWithRecoverHook(IRIO* source, void* buffer, int64_t offset, uint32_t size,
                                             const StreamKey& key, int32_t* state) noexcept
{
    (void)key;
    (void)state;
    return source != nullptr ? source->Read(buffer, offset, size, &status) : 0;
}

// ---- Streams ----------------------------------------------------------------

namespace {

OperationStatus WriteStreamAt(RecoverContext& context, IRIO* source, const StreamKey& key, const void* prefix,
                              uint32_t prefixLength, const void* suffix, uint32_t suffixLength,
                              bool checkFolder) noexcept
{
    if (prefixLength == 0 && suffixLength == 0 && source == nullptr)
        return Result(context, kStatusCantOpenRecoverSource);
    if (context.targetVfs == nullptr) {
        OperationStatus result = Result(context, kStatusNoTarget);
        result.detail = ERROR_INVALID_PARAMETER;
        return result;
    }
    // Names from the scanned disk never lead out of the target folder.
    if (checkFolder && !context.TargetPathStaysInFolder()) return Result(context, kStatusInvalidParameter);

    uint32_t openError = 0;
    if_ptr<IRIOSequential> file(std::move(context.openedFile));
    if (!file)
        file.attach(context.targetVfs->OpenFile(nullptr, context.TargetPath(),
                                                kVfsOpenRead | kVfsOpenWrite | kVfsOpenCreate, &openError));
    if (!file) {
        OperationStatus result = Result(context, kStatusOpenTargetFailed);
        result.detail = openError != 0 ? openError : ERROR_INVALID_PARAMETER;
        MapOsError(result, result.detail);
        return result;
    }
    AlignedBuffer buffer(kRecoverPieceSize, kRecoverPieceAlignment);
    if (buffer.Size() != kRecoverPieceSize)
        return Result(context, OutOfMemoryStatus(kRecoverPieceSize, kOutOfMemorySiteWriteStream));

    const bool digest = (context.options & kRecoverDigest) != 0;
    const bool writeNothing = (context.options & kRecoverCreateEmpty) != 0;
    Md5Context md5;
    int64_t size = source != nullptr ? source->GetSize() : 0;
    if (size < 0 || writeNothing) size = 0;
    // A size field may claim more than the file's allocation and the volume
    // hold: only what they hold is written, and the file is incomplete.
    int64_t held = 0;
    if (size > 0)
        held = context.holdWrittenFile && context.mainDataHeld >= 0 ? std::min(context.mainDataHeld, size)
                                                                    : HeldLength(source);
    int64_t remaining = held;
    int64_t position = 0;
    IoErrorTriple error;

    // The bytes of holes counted as done since the last write that reached
    // past them: a seek alone does not make a file longer, so when the
    // write after a hole fails they were not written and are taken back.
    // Holes that a later write made part of the file count as passed over.
    int64_t unwritten = 0;
    int64_t passed = 0;
    auto wrote = [&]() {
        context.holeBytes += passed;
        passed = 0;
        unwritten = 0;
    };
    auto failed = [&](const OperationStatus& status) {
        context.bytesDone -= unwritten;
        return status;
    };

    auto writeExtra = [&](const void* bytes, uint32_t length, OperationStatus* failure) {
        if (writeNothing || length == 0) return true;
        if (context.IsCancelled()) {
            *failure = Result(context, kStatusCancelled);
            return false;
        }
        if (digest) md5.Update(bytes, length);
        if (file->WriteNext(bytes, length, &error) < length) {
            *failure = MakeWriteFailure(context, error);
            return false;
        }
        wrote();
        return true;
    };

    // Holes of the source (sparse runs, bytes never written) are passed
    // over in the target where it can seek, so a large sparse file takes
    // no room for them; elsewhere their zeros are written.
    int64_t hole = 0;
    auto passHole = [&](OperationStatus* failure) {
        if (hole == 0) return true;
        const int64_t at = file->Tell();
        int64_t past = 0;
        if (at >= 0 && CheckedAdd(at, hole, &past) && file->Seek(past, kSeekFromStart) == past) {
            passed += hole;
            hole = 0;
            return true;
        }
        if (at < 0 || file->Seek(at, kSeekFromStart) != at) {
            *failure = Result(context, kStatusWriteFailedNoCode);
            return false;
        }
        const bool written = ForZeroPieces(hole, [&](uint32_t n) {
            if (file->WriteNext(kZeros, n, &error) >= n) {
                unwritten -= n;
                return true;
            }
            *failure = MakeWriteFailure(context, error);
            return false;
        });
        hole = 0;
        return written;
    };

    OperationStatus failure;
    if (!writeExtra(prefix, prefixLength, &failure)) return failure;
    while (remaining > 0) {
        // A cancel keeps the progress counted so far: it ends the run.
        if (context.IsCancelled()) return Result(context, kStatusCancelled);
        // Under the digest a hole's zeros are digested a piece at a time,
        // so the cancel is seen and the progress moves between two pieces
        // as for stored data; without it the hole is taken whole.
        const int64_t zeros =
            HoleLengthAt(source, position, digest && remaining > kRecoverPieceSize ? kRecoverPieceSize : remaining);
        if (zeros > 0) {
            if (digest)
                ForZeroPieces(zeros, [&](uint32_t n) {
                    md5.Update(kZeros, n);
                    return true;
                });
            hole += zeros;
            unwritten += zeros;
            context.bytesDone += zeros;
            position += zeros;
            remaining -= zeros;
            continue;
        }
        // A piece ends where a hole starts, so the hole is passed over whole.
        const uint32_t n =
            uint32_t(DataLengthAt(source, position, remaining < kRecoverPieceSize ? remaining : kRecoverPieceSize));
        int32_t state = kReadStateMaySkip;
        uint32_t read;
        if ((context.options & kRecoverWriteZeros) != 0) {
            std::memset(buffer.Data(), 0, n);
            read = n;
        } else {
            read = context.ReadWithRecoverHook(source, buffer.Data(), position, n, key, &state);
        }
        const uint32_t w = read < n ? read : n;
        if (w > 0) {
            if (!passHole(&failure)) return failed(failure);
            if (digest) md5.Update(buffer.Data(), w);
            if (file->WriteNext(buffer.Data(), w, &error) < w) return failed(MakeWriteFailure(context, error));
            wrote();
        }
        if (read < n) {
            OperationStatus result = Result(context, kStatusCantReadRecoverSource);
            if (state == kReadStateSkipped) {
                file.reset();
                context.targetVfs->DeleteItem(context.TargetPath());
                result.givenUp = 1;
            }
            return failed(result);
        }
        context.bytesDone += n;
        position += n;
        remaining -= n;
    }
    // A hole at the end: the file reaches its length with its last byte.
    if (hole > 0) {
        --hole;
        if (!passHole(&failure)) return failed(failure);
        if (file->WriteNext(kZeros, 1, &error) < 1) return failed(MakeWriteFailure(context, error));
        wrote();
    }
    if (held < size) return Result(context, kStatusCantReadRecoverSource);
    if (!writeExtra(suffix, suffixLength, &failure)) return failure;
    if (digest) {
        uint8_t value[kMd5DigestSize];
        md5.Final(value);
        if (context.keepDigest) {
            std::memcpy(context.digest, value, kMd5DigestSize);
            context.digestPresent = 1;
        }
    }
    if (context.holdWrittenFile) context.writtenFile = std::move(file);
    return Result(context, kStatusSuccess);
}

}  // namespace

OperationStatus WriteStream(RecoverContext& context, IRIO* source, const StreamKey& key, const void* prefix,
                            uint32_t prefixLength, const void* suffix, uint32_t suffixLength) noexcept
{
    return WriteStreamAt(context, source, key, prefix, prefixLength, suffix, suffixLength, true);
}

// ---- Mac forks ----------------------------------------------------------------

OperationStatus WriteMacAttribute(RecoverContext& context, const AttrDescriptor& descriptor, IRIO* stream) noexcept
{
    if (descriptor.kind != kAttrKindHfsData) return Result(context, kStatusSuccess);
    if (NameIs(descriptor, kResourceName, 8)) return WriteResourceFork(context, stream);
    if (NameIs(descriptor, kFinderName, 6)) return CheckFinderInfo(context, stream);
    return Result(context, kStatusSuccess);
}

OperationStatus WriteResourceFork(RecoverContext& context, IRIO* fork) noexcept
{
    CAFmtArg what;
    what.SetWStr(kResourceName, 0, 0, 0);
    CAFmtArg path;
    path.SetWStr(context.TargetPath(), 0, 0, 0);
    LoggedOperation scope(context.targetVfs,
                          (context.options & kRecoverLogStreams) != 0 ? kLogTypeDetail : kLogTypeQuiet,
                          GetEngineText(kTextRecoveringPart), what, path);
    // The fork's path ends in a separator of its own: the file it belongs
    // to is what must lie in the folder.
    OperationStatus result;
    if (!context.TargetPathStaysInFolder()) {
        result = Result(context, kStatusInvalidParameter);
    } else {
        const bool keep = context.keepDigest;
        context.keepDigest = false;
        const uint32_t before = context.AppendToTargetPath(u"/rsrc");
        result = WriteStreamAt(context, fork, StreamKey::Make(kAttrKindHfsData, kResourceName), nullptr, 0, nullptr, 0,
                               false);
        context.TruncateTargetPath(before);
        context.keepDigest = keep;
    }
    scope.status = result;
    scope.End();
    return result;
}

OperationStatus CheckFinderInfo(RecoverContext& context, IRIO* finder) noexcept
{
    uint8_t info[kFinderInfoSize] = {};
    int32_t state = kReadStateNoSkip;
    if (finder == nullptr ||
        context.ReadWithRecoverHook(finder, info, 0, kFinderInfoSize, StreamKey::Make(kAttrKindHfsData, kFinderName),
                                    &state) < kFinderInfoSize)
        return Result(context, kStatusReadFailed);
    bool empty = true;
    for (uint8_t byte : info) empty &= byte == 0;
    if (empty) return Result(context, kStatusSuccess);
    const uint32_t type = Be32(info + finder_info::kType);
    const uint32_t creator = Be32(info + finder_info::kCreator);
    // Hard links and symbolic links of HFS+ carry nothing worth keeping.
    if ((type == FourCc("hlnk") && creator == FourCc("hfs+")) || (type == FourCc("slnk") && creator == FourCc("rhap")))
        return Result(context, kStatusSuccess);
    return Result(context, kStatusNotSupported);
}

uint64_t AppleDoubleHeaderSize(uint64_t forkSize) noexcept { return 4096 * ((forkSize + 4215) / 4096) - forkSize; }

void FillAppleDoubleHeader(uint8_t* header, uint32_t headerSize, uint64_t forkSize) noexcept
{
    using namespace apple_double;
    PutBe32(header + kMagic, kAppleDoubleMagic);
    PutBe32(header + kVersion, kAppleDoubleVersion);
    std::memcpy(header + kFiller, "Mac OS X        ", 16);
    PutBe16(header + kEntryCount, 2);
    PutBe32(header + kFinderEntry, kAppleDoubleFinderId);
    PutBe32(header + kFinderEntry + kEntryOffset, kAppleDoubleFinderOffset);
    PutBe32(header + kFinderEntry + kEntryLength, headerSize - kAppleDoubleFinderOffset);
    PutBe32(header + kForkEntry, kAppleDoubleForkId);
    PutBe32(header + kForkEntry + kEntryOffset, headerSize);
    PutBe32(header + kForkEntry + kEntryLength, uint32_t(forkSize));
    PutBe16(header + kAttrPadding, 0);
    std::memcpy(header + kAttrMagic, "ATTR", 4);
    PutBe32(header + kAttrDebugTag, 0);
    PutBe32(header + kAttrTotalSize, headerSize);
    PutBe32(header + kAttrDataStart, kAppleDoubleMinHeader);
}

OperationStatus WriteAppleDouble(RecoverContext& context, IRFileAttr* attributes) noexcept
{
    if (attributes == nullptr) return Result(context, kStatusInvalidParameter);
    if_ptr<IRIO> finder;
    if_ptr<IRIO> fork;
    const uint32_t count = attributes->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        AttrDescriptor descriptor;
        if (!attributes->GetAttrInfo(i, &descriptor) || descriptor.kind != kAttrKindHfsData) continue;
        const bool isFinder = NameIs(descriptor, kFinderName, 6);
        const bool isFork = NameIs(descriptor, kResourceName, 8);
        if (!isFinder && !isFork) continue;
        IRInterface* opened = attributes->OpenAttr(nullptr, i, IID_IRIO);
        if (opened == nullptr) continue;
        (isFinder ? finder : fork).attach(static_cast<IRIO*>(opened));
    }
    if (!finder && !fork) return Result(context, kStatusInvalidParameter);

    int64_t forkSize = fork ? fork->GetSize() : 0;
    if (forkSize < 0) forkSize = 0;
    const uint64_t headerSize = AppleDoubleHeaderSize(uint64_t(forkSize));
    // The resource fork's length is a 32-bit field of the format.
    if (uint64_t(forkSize) > UINT32_MAX) return Result(context, kStatusInvalidParameter);
    CADynArray<uint8_t> header;
    if (!header.MakeRoom(0, uint32_t(headerSize)))
        return Result(context, OutOfMemoryStatus(headerSize, kOutOfMemorySiteAppleDouble));
    std::memset(header.Items(), 0, size_t(headerSize));
    FillAppleDoubleHeader(header.Items(), uint32_t(headerSize), uint64_t(forkSize));
    if (finder) {
        int32_t state = kReadStateNoSkip;
        context.ReadWithRecoverHook(finder.get(), header.Items() + kAppleDoubleFinderOffset, 0, kFinderInfoSize,
                                    StreamKey::Make(kAttrKindHfsData, kFinderName), &state);
    }
    const bool keep = context.keepDigest;
    context.keepDigest = false;
    OperationStatus result = WriteStream(context, fork.get(), StreamKey::Make(kAttrKindHfsData, kResourceName),
                                         header.Items(), uint32_t(headerSize), nullptr, 0);
    context.keepDigest = keep;
    return result;
}

// ---- Security and extended attributes ------------------------------------------

uint32_t TerminateEaList(uint8_t* data, uint32_t length) noexcept
{
    uint64_t offset = 0;
    bool found = false;
    uint64_t lastOffset = 0;
    uint64_t lastLength = 0;
    while (offset + 4 <= length) {
        const uint32_t entry = uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 |
                               uint32_t(data[offset + 2]) << 16 | uint32_t(data[offset + 3]) << 24;
        // An entry shorter than its own length field is no entry (0 among
        // them): the walk ends there.
        if (entry < 4 || offset + entry > length) break;
        found = true;
        lastOffset = offset;
        lastLength = entry;
        offset += entry;
    }
    if (!found) return 0;
    std::memset(data + lastOffset, 0, 4);
    return uint32_t(lastOffset + lastLength);
}

void FillBackupStreamHeader(uint8_t header[20], uint32_t kind, uint64_t size) noexcept
{
    const bool security = kind == kAttrKindSecurity;
    const uint32_t id = security ? kBackupSecurityData : kBackupEaData;
    const uint32_t attributes = security ? 2 : 0;
    for (int i = 0; i < 4; ++i) {
        header[i] = uint8_t(id >> (8 * i));
        header[4 + i] = uint8_t(attributes >> (8 * i));
        header[16 + i] = 0;
    }
    for (int i = 0; i < 8; ++i) header[8 + i] = uint8_t(size >> (8 * i));
}

OperationStatus WriteBackupStream(RecoverContext& context, const AttrDescriptor& descriptor, IRIO* stream) noexcept
{
    if (!IsLocalWindowsFs(context.vfsFlags)) return Result(context, kStatusNotSupported);
    AlignedBuffer buffer(kRecoverPieceSize, kRecoverPieceAlignment);
    if (buffer.Size() != kRecoverPieceSize)
        return Result(context, OutOfMemoryStatus(kRecoverPieceSize, kOutOfMemorySiteBackupStream));

    const bool security = descriptor.kind == kAttrKindSecurity;
    CAFmtArg what;
    what.SetWStr(security ? u"Security" : u"EA", 0, 0, 0);
    CAFmtArg path;
    path.SetWStr(context.TargetPath(), 0, 0, 0);
    LoggedOperation scope(context.targetVfs,
                          (context.options & kRecoverLogStreams) != 0 ? kLogTypeDetail : kLogTypeQuiet,
                          GetEngineText(kTextRecoveringPart), what, path);
    OperationStatus result = OperationStatus::Start(context.targetVfs);
    uint32_t osError = 0;

    CRBackupApi& api = GetBackupApi();
    ExtendedPathRef extended;
    ExtendedPath(&extended, context.TargetPath(), -1);
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (!api.IsAvailable()) {
        osError = kErrorCallNotImplemented;
    } else if (extended.text == nullptr) {
        osError = ERROR_NOT_ENOUGH_MEMORY;
    } else {
        handle = CreateFileW(extended.text, security ? (kWriteOwner | kWriteDac) : FILE_WRITE_EA, FILE_SHARE_READ,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) osError = GetLastError();
    }
    void* backupContext = nullptr;
    if (handle != INVALID_HANDLE_VALUE) {
        const int64_t size = stream != nullptr ? stream->GetSize() : -1;
        int32_t state = kReadStateNoSkip;
        if (size < 0 || size > int64_t(kBackupMaxStream)) {
            osError = security ? kErrorInvalidSecurityDescr : kErrorEaFileCorrupt;
        } else if (context.ReadWithRecoverHook(stream, buffer.Data(), 0, uint32_t(size),
                                               StreamKey::FromDescriptor(descriptor), &state) < uint32_t(size)) {
            result.code = kStatusCantReadRecoverSource;
        } else {
            uint32_t length = uint32_t(size);
            if (!security) length = TerminateEaList(buffer.Data(), length);
            uint8_t header[kBackupStreamHeaderSize];
            FillBackupStreamHeader(header, descriptor.kind, length);
            DWORD written = 0;
            if (!api.backupWrite(handle, header, kBackupStreamHeaderSize, &written, FALSE, FALSE, &backupContext) ||
                written != kBackupStreamHeaderSize) {
                osError = GetLastError();
            } else if (!api.backupWrite(handle, buffer.Data(), length, &written, FALSE, security ? TRUE : FALSE,
                                        &backupContext) ||
                       written != length) {
                osError = GetLastError();
            } else {
                result.code = kStatusSuccess;
            }
        }
        DWORD ignored = 0;
        api.backupRead(handle, nullptr, 0, &ignored, TRUE, FALSE, &backupContext);
        CloseHandle(handle);
    }
    // Errors 0 and 87 leave the step in progress: a failure the caller
    // falls back from, which the scope does not log.
    if (osError != 0 && osError != ERROR_INVALID_PARAMETER && result.code == kStatusInProgress)
        MapOsError(result, osError);
    scope.status = result;
    scope.End();
    return result;
}

// ---- Encrypted files ----------------------------------------------------------------

OperationStatus EfsStatus(RecoverContext& context, uint32_t code, bool removed) noexcept
{
    OperationStatus result = Result(context, kStatusSuccess);
    result.givenUp = removed ? 1 : 0;
    switch (code) {
    case 0:
        break;
    case kEfsCodeCancelled:
        result.code = kStatusCancelled;
        break;
    case kEfsCodeNoList:
        result.code = kStatusCantOpenRecoverSource;
        break;
    case kEfsCodeShortRead:
        result.code = kStatusCantReadRecoverSource;
        break;
    default:
        result.code = kStatusEfsFailed;
        result.detail = code;
        MapOsError(result, code);
        break;
    }
    return result;
}

OperationStatus ImportEncryptedRaw(RecoverContext& context, IRFileAttr* attributes) noexcept
{
    if (!IsLocalWindowsFs(context.vfsFlags)) return Result(context, kStatusNotSupported);
    if (context.IsCancelled()) return EfsStatus(context, kEfsCodeCancelled, false);
    CREfsApi& api = GetEfsApi();
    if (!api.IsAvailable() || context.TargetPathLength() == 0 || !context.TargetPathStaysInFolder())
        return EfsStatus(context, kErrorCallNotImplemented, false);
    EfsRawStreamList list(context, attributes);
    if (!list.Valid()) return EfsStatus(context, kErrorCallNotImplemented, false);
    ExtendedPathRef extended;
    ExtendedPath(&extended, context.TargetPath(), -1);
    if (extended.text == nullptr) return EfsStatus(context, ERROR_NOT_ENOUGH_MEMORY, false);
    void* raw = nullptr;
    const uint32_t opened = api.openRaw(extended.text, kEfsCreateForImport, &raw);
    if (opened != 0) return EfsStatus(context, opened, false);
    const int64_t before = context.bytesDone;
    const uint32_t written = api.writeRaw(&EfsImportCallback, &list, raw);
    if (written != 0) context.bytesDone = before;
    api.closeRaw(raw);
    if (written != 0 && list.Skipped()) AbsDeleteFile(extended.text, kCodePageAnsi);
    return EfsStatus(context, context.IsCancelled() ? kEfsCodeCancelled : written, list.Skipped());
}
