// IFile: the small file interface through which every converter, and every
// library inside the converters, reads its input.
//
// Modelled on a standard stream that carries its own error number (errno
// values: 0 none, 2 not found, 13 not allowed, 22 invalid). Positions are
// signed 32-bit: a file whose position does not fit answers -1 rather than
// a position that wrapped.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <string>

// Seek's origins, numbered as the standard stream numbers them.
enum FileSeekOrigin : int { kFileSeekStart = 0, kFileSeekCurrent = 1, kFileSeekEnd = 2 };

inline bool IsFileSeekOrigin(int origin) { return origin >= kFileSeekStart && origin <= kFileSeekEnd; }

// The position a Seek from `origin` counts from, in a file of `size` bytes
// read up to `position`; false for an origin that is none of the three.
inline bool FileSeekBase(int origin, int64_t position, int64_t size, int64_t* base)
{
    if (!IsFileSeekOrigin(origin)) return false;
    *base = origin == kFileSeekStart ? 0 : origin == kFileSeekCurrent ? position : size;
    return true;
}

class IFile {
public:
    virtual ~IFile() = default;
    virtual bool IsOpen() = 0;
    // Reads up to itemSize * itemCount bytes; the number of whole items read.
    virtual uint32_t Read(void* buffer, uint32_t itemSize, uint32_t itemCount) = 0;
    virtual uint32_t Write(const void* buffer, uint32_t itemSize, uint32_t itemCount) = 0;
    virtual int VPrintf(const char* format, va_list args) = 0;
    virtual int VWPrintf(const char16_t* format, va_list args) = 0;
    // From a FileSeekOrigin; 0 on success.
    virtual int Seek(int32_t offset, int origin) = 0;
    // The position, -1 on failure.
    virtual int32_t Tell() = 0;
    virtual int GetError() = 0;
    virtual std::u16string GetName() = 0;
};

// CReadOnlyFile: an IFile that only reads. Writes and prints write nothing
// and set error 13 (22 when the file is not open); the error number is kept
// here for GetError.
class CReadOnlyFile : public IFile {
public:
    uint32_t Write(const void*, uint32_t, uint32_t) final { return Refuse(); }
    int VPrintf(const char*, va_list) final { return static_cast<int>(Refuse()); }
    int VWPrintf(const char16_t*, va_list) final { return static_cast<int>(Refuse()); }
    int GetError() final { return m_error; }

protected:
    int m_error = 0;

private:
    uint32_t Refuse()
    {
        m_error = IsOpen() ? EACCES : EINVAL;
        return 0;
    }
};

// A converter entry: reads `file`, writes `outputName` into `outputFolder`
// (none: a new folder of its own) and stores the page's full path in
// `resultPath`. 0 is success; -1 an exception or a package failure; other
// values per converter.
using ConverterEntry = int (*)(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);
