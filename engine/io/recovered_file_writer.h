// Writing a recovered file: the operations that pour a found file's streams
// into the target through the target's IRVfs, in 64 KiB pieces, and keep
// what the target can hold of its extra streams (named data streams, the
// Mac resource fork and Finder information, the NTFS security descriptor
// and extended attributes, the raw form of an encrypted file).
//
// Every operation works on a RecoverContext (the fields of the single-file
// recoverer the writer needs) and answers an OperationStatus: code 0 is
// success, the detail is the OS error when there is one, and the given-up
// flag says that the partly written target was deleted because the whole
// file is skipped for a read failure. None of them throws or retries.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/io/attr_file.h"
#include "engine/io/operation_status.h"
#include "engine/io/stream_region_map.h"
#include "engine/io/vfs.h"
#include "engine/objects/if_ptr.h"
#include "engine/runtime/io_status.h"
#include "engine/runtime/md5.h"
#include "engine/runtime/wide_char_array.h"

// Option bits of a recovered file (the recoverer's options word).
constexpr uint32_t kRecoverReplaceExisting = 0x8;
constexpr uint32_t kRecoverStreams = 0x10;  // named data streams and Mac forks
constexpr uint32_t kRecoverSecurity = 0x20;
constexpr uint32_t kRecoverEa = 0x40;
constexpr uint32_t kRecoverMarkedAttrs = 0x80;    // also attributes whose descriptor has flag 0x2
constexpr uint32_t kRecoverLogStart = 0x100;      // log "Recovering file %1" at the start
constexpr uint32_t kRecoverLogStreams = 0x200;    // log the start of each stream
constexpr uint32_t kRecoverLogSideFiles = 0x400;  // log side files as warnings with their outcome
constexpr uint32_t kRecoverSkipOnReadError = 0x800;
constexpr uint32_t kRecoverDigest = 0x1000;    // MD5 of the unnamed data
constexpr uint32_t kRecoverNoSource = 0x2000;  // an empty data object stands for the data
constexpr uint32_t kRecoverWriteZeros = 0x4000;
constexpr uint32_t kRecoverCreateEmpty = 0x8000;  // create the file, write nothing into it
constexpr uint32_t kRecoverCreateFolders = 0x10000;
constexpr uint32_t kRecoverDeleteIncomplete = 0x40000;
constexpr uint32_t kRecoverCollectRegions = 0x80000;
// An existing target (0x1E810000) is the caller's to report: it is not
// logged as a failure, since the caller may write the file again under
// another name or over the old file.
constexpr uint32_t kRecoverExistsToCaller = 0x100000;

// States of ReadWithRecoverHook.
constexpr int32_t kReadStateNoSkip = 0;   // a read failure may not skip the file
constexpr int32_t kReadStateMaySkip = 1;  // a read failure may skip the whole file
constexpr int32_t kReadStateSkipped = 2;  // out: the whole file is to be skipped

// Size of every piece buffer.
constexpr uint32_t kRecoverPieceSize = 65536;
constexpr uint32_t kRecoverPieceAlignment = 4096;

// Out-of-memory sites of the writer.
constexpr uint16_t kOutOfMemorySiteWriteStream = 0x1005;
constexpr uint16_t kOutOfMemorySiteAppleDouble = 0x1009;
constexpr uint16_t kOutOfMemorySiteBackupStream = 0x1002;

// Status codes of the writer beyond the engine's common ones.
constexpr uint32_t kStatusWriteFailedNoCode = 0xFF1000;
constexpr uint32_t kStatusNoErrorMapping = 0xFF1001;
constexpr uint32_t kStatusEfsFailed = 0xFF1003;
constexpr uint32_t kStatusOpenTargetFailed = 0xFF1004;
constexpr uint32_t kStatusNoTarget = 0xFF1010;

// The recoverer's state that the writer reads and changes. The holder owns
// the target VFS reference.
class RecoverContext {
public:
    RecoverContext() noexcept;
    RecoverContext(const RecoverContext&) = delete;
    RecoverContext& operator=(const RecoverContext&) = delete;

    // Takes a reference to the target's IRVfs (or none) and copies its
    // description flags.
    void SetTargetVfs(IRInterface* target) noexcept;

    // Replaces the target path with the text (null: an empty path),
    // replacing every character the target's rules refuse in a name by "$",
    // and remembers its folder: every path the writer creates must stay in
    // that folder. False when memory is short (the path is then absent).
    bool SetTargetPath(const char16_t* text) noexcept;
    bool HasTargetPath() const noexcept { return targetPath.GetCount() != 0; }
    // The path without its terminator's slot; "" when there is none.
    const char16_t* TargetPath() const noexcept;
    uint32_t TargetPathLength() const noexcept;
    // Inserts the text before the terminator; answers the length before.
    uint32_t AppendToTargetPath(const char16_t* text, int32_t length = -1) noexcept;
    // Cuts the path back to that many characters and terminates it.
    void TruncateTargetPath(uint32_t length) noexcept;
    // Index after the last "\" or "/", 0 when there is none.
    uint32_t FileNameStart() const noexcept;
    // Whether the current path names an item inside the folder the path
    // was set in (never the folder itself, never outside it).
    bool TargetPathStaysInFolder() const noexcept;

    bool IsCancelled() const noexcept { return CRIoStatus::IsCancelRequested(&status); }

    // Reads a piece of a stream for the writer. The recoverer reads through
    // its bad-sector hook (which may set *state to kReadStateSkipped); this
    // default reads with the context's status record alone.
    virtual uint32_t ReadWithRecoverHook(IRIO* source, void* buffer, int64_t offset, uint32_t size,
                                         const StreamKey& key, int32_t* state) noexcept;

    IRVfs* targetVfs = nullptr;  // one reference
    uint32_t vfsFlags = 0;
    CWideCharArray targetPath;  // the path and its terminator
    uint8_t digestPresent = 0;
    uint8_t digest[kMd5DigestSize] = {};
    std::atomic<int32_t> readErrors{0};
    uint32_t options = 0;
    std::atomic<int64_t> bytesDone{0};
    // Of bytesDone, the zeros of holes passed over in the target, not
    // written (a sparse file's holes stay holes).
    std::atomic<int64_t> holeBytes{0};
    CRIoStatus status;  // its cancel flag is the recovery's cancel request
    // The digest of a copy is kept only while this is set; the recoverer
    // clears it for side files and named streams, so the digest kept is
    // that of the unnamed data.
    bool keepDigest = true;
    // While holdWrittenFile is set, a stream written whole leaves its open
    // file here (the last one), so the file's times are set on it
    // without opening the file again.
    bool holdWrittenFile = false;
    if_ptr<IRIOSequential> writtenFile;
    // A file the recoverer already made at the target path for the next
    // stream: that stream's copy writes into it (and takes it) instead of
    // opening the path again.
    if_ptr<IRIOSequential> openedFile;
    // What the allocation of the main data holds, as the recoverer found it
    // when it was prepared (-1: not known); the main data's copy (the one
    // that holds its file) takes it instead of asking again.
    int64_t mainDataHeld = -1;

protected:
    virtual ~RecoverContext();

private:
    uint32_t m_folderLength = 0;
};

// Creates the file at the target path (open flags 7: an existing file is
// emptied) and writes the prefix, the source's bytes and the suffix.
OperationStatus WriteStream(RecoverContext& context, IRIO* source, const StreamKey& key, const void* prefix,
                            uint32_t prefixLength, const void* suffix, uint32_t suffixLength) noexcept;

// An "HFS_DATA" stream: "Resource" goes to WriteResourceFork, "Finder" to
// CheckFinderInfo; any other descriptor or name answers 0.
OperationStatus WriteMacAttribute(RecoverContext& context, const AttrDescriptor& descriptor, IRIO* stream) noexcept;
// Writes the fork to the target path + "/rsrc".
OperationStatus WriteResourceFork(RecoverContext& context, IRIO* fork) noexcept;
// 0 when the Finder information needs no keeping, 0x100000 when it must go
// to an AppleDouble file, 0x2B810000 when it cannot be read.
OperationStatus CheckFinderInfo(RecoverContext& context, IRIO* finder) noexcept;
// Writes the AppleDouble file (header, Finder information, resource fork)
// at the target path.
OperationStatus WriteAppleDouble(RecoverContext& context, IRFileAttr* attributes) noexcept;
// Adds the security descriptor (kind 80) or the extended attributes to the
// existing target file through the backup interface; 0x100000 unless the
// target is a local Windows file system.
OperationStatus WriteBackupStream(RecoverContext& context, const AttrDescriptor& descriptor, IRIO* stream) noexcept;
// Creates the target as an encrypted file from its raw streams; 0x100000
// unless the target is a local Windows file system.
OperationStatus ImportEncryptedRaw(RecoverContext& context, IRFileAttr* attributes) noexcept;
// The result of an OS error or one of the private codes of the import.
OperationStatus EfsStatus(RecoverContext& context, uint32_t code, bool removed) noexcept;

// ---- Pieces exposed for their tests --------------------------------------

// AppleDouble header size for a resource fork of R bytes: the smallest size
// of at least 120 bytes that makes header + fork a multiple of 4096.
uint64_t AppleDoubleHeaderSize(uint64_t forkSize) noexcept;
// Fills the header of that size (all numbers big-endian); the Finder
// information at offset 50 is left as the buffer holds it.
void FillAppleDoubleHeader(uint8_t* header, uint32_t headerSize, uint64_t forkSize) noexcept;
// Ends an extended-attribute list after its last entry that ends within the
// data: that entry's length field becomes 0 and the answer is the list's
// new length; 0 when no entry ends within the data.
uint32_t TerminateEaList(uint8_t* data, uint32_t length) noexcept;
// The 20-byte WIN32_STREAM_ID header before security data (id 3,
// attributes 2) or extended attributes (id 2, attributes 0).
void FillBackupStreamHeader(uint8_t header[20], uint32_t kind, uint64_t size) noexcept;
