// IImgIO: the byte object of the image layer (volume files, memory buffers,
// framed object layers, multi-volume archives) and ImgStatus, the status
// record every image-layer operation fills.
//
// An IImgIO is a growing sequence of bytes that can be appended to, read at
// any offset and finished once. Every operation that takes an ImgStatus
// clears it on success and leaves a nonzero code on failure. Declared here,
// below the image library, so that the copy context can append to image
// writers; the implementations live in engine/images.
#pragma once

#include <cstdint>
#include <cstring>

class CAbsFile;

constexpr uint32_t kImgStatusTextChars = 128;
constexpr uint32_t kImgStatusPathChars = 512;

// Detail flags of an ImgStatus.
constexpr uint32_t kImgDetailValid = 0x1;
constexpr uint32_t kImgDetailWrite = 0x10;     // opened for writing, or the failure was a write
constexpr uint32_t kImgDetailOpening = 0x20;   // the failure happened while opening
constexpr uint32_t kImgDetailOsError = 0x100;  // systemError and text are present

struct ImgStatus {
    uint32_t code = 0;
    uint32_t flags = 0;
    uint32_t systemError = 0;
    char16_t text[kImgStatusTextChars] = {};
    char16_t path[kImgStatusPathChars] = {};
    uint64_t context = 0;  // the caller's; never overwritten by a copy

    // Code, flags and system error 0, text and path empty.
    void Clear() noexcept
    {
        code = 0;
        flags = 0;
        systemError = 0;
        text[0] = 0;
        path[0] = 0;
    }
    // A failure without detail.
    void Set(uint32_t newCode) noexcept
    {
        Clear();
        code = newCode;
    }
    // Code through path; the context stays.
    void CopyFrom(const ImgStatus& other) noexcept
    {
        if (&other == this) return;
        code = other.code;
        flags = other.flags;
        systemError = other.systemError;
        std::memcpy(text, other.text, sizeof text);
        std::memcpy(path, other.path, sizeof path);
    }
    bool Failed() const noexcept { return code != 0; }
};

class IImgIO {
public:
    virtual uint64_t GetSize() noexcept = 0;
    // Bytes read; fewer than asked with the status set on failure.
    virtual uint32_t Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept = 0;
    virtual uint32_t GetPartCount() noexcept = 0;
    virtual IImgIO* GetPart(uint32_t index) noexcept = 0;
    // Index of the part holding *offset (made relative to it), or 0xFFFFFFFF.
    virtual uint32_t LocatePart(uint64_t* offset) noexcept = 0;
    virtual CAbsFile* GetNativeFile() noexcept = 0;
    // All ones: no limit.
    virtual uint64_t GetMaxSize() noexcept = 0;
    virtual uint32_t GetPendingSize() noexcept = 0;
    virtual uint32_t Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept = 0;
    // Completes the object once, handing back up to size pending bytes; a
    // second call fails with 0xA0010000.
    virtual uint32_t Finish(void* buffer, uint32_t size, ImgStatus* status) noexcept = 0;
    virtual bool IsWritable() noexcept = 0;
    // Rewrites stored bytes in place; a negative offset fails with 0x120000.
    virtual uint32_t WriteAt(const void* buffer, int64_t offset, uint32_t size, ImgStatus* status) noexcept = 0;
    virtual ~IImgIO() = default;
};

// An image writer that can also record bytes without data (a run of unused
// blocks): the framed object writer, which the copy context appends to.
class IImgIOWithAbsent : public IImgIO {
public:
    // `size` bytes that hold no data; answers the bytes accepted (fewer
    // than asked with the status set on failure).
    virtual uint64_t AppendAbsent(uint64_t size, ImgStatus* status) noexcept = 0;
};
