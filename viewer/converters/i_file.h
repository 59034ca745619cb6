// IFile: the small file interface through which every converter, and every
// library inside the converters, reads its input.
//
// Modelled on a standard stream that carries its own error number (errno
// values: 0 none, 2 not found, 13 not allowed, 22 invalid). Positions are
// signed 32-bit: a file whose position does not fit answers -1 rather than
// a position that wrapped.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

class IFile {
public:
    virtual ~IFile() = default;
    virtual bool IsOpen() = 0;
    // Reads up to itemSize * itemCount bytes; the number of whole items read.
    virtual uint32_t Read(void* buffer, uint32_t itemSize, uint32_t itemCount) = 0;
    virtual uint32_t Write(const void* buffer, uint32_t itemSize, uint32_t itemCount) = 0;
    virtual int VPrintf(const char* format, va_list args) = 0;
    virtual int VWPrintf(const char16_t* format, va_list args) = 0;
    // origin 0 start, 1 current position, 2 end; 0 on success.
    virtual int Seek(int32_t offset, int origin) = 0;
    // The position, -1 on failure.
    virtual int32_t Tell() = 0;
    virtual int GetError() = 0;
    virtual std::u16string GetName() = 0;
};

// A converter entry: reads `file`, writes `outputName` into `outputFolder`
// (none: a new folder of its own) and stores the page's full path in
// `resultPath`. 0 is success; -1 an exception or a package failure; other
// values per converter.
using ConverterEntry = int (*)(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);
