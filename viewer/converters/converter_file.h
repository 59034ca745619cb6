// The file operations the converters' libraries use in place of the
// standard stream functions, and CLocalFile, an IFile over a local file.
//
// Each operation sets errno to 0 first and, after calling the IFile, to its
// GetError. Names containing "wvHTML.xml" or "DocX2Html_IE.xslt" (any case)
// open the embedded files; other names open local files.
#pragma once

#include <cstdio>

#include "viewer/converters/i_file.h"

class CLocalFile final : public IFile {
public:
    CLocalFile(const char* name, const char* mode);
    ~CLocalFile() override;

    bool IsOpen() override { return m_stream != nullptr; }
    uint32_t Read(void* buffer, uint32_t itemSize, uint32_t itemCount) override;
    uint32_t Write(const void* buffer, uint32_t itemSize, uint32_t itemCount) override;
    int VPrintf(const char* format, va_list args) override;
    int VWPrintf(const char16_t* format, va_list args) override;
    int Seek(int32_t offset, int origin) override;
    int32_t Tell() override;
    int GetError() override { return errno; }
    std::u16string GetName() override { return {}; }

private:
    FILE* m_stream;
};

IFile* OpenConverterFile(const char* name, const char* mode);
uint32_t ReadConverterFile(void* buffer, uint32_t itemSize, uint32_t itemCount, IFile* file);
uint32_t WriteConverterFile(const void* buffer, IFile* file, uint32_t count);
int SeekConverterFile(IFile* file, int32_t offset, int origin);
int32_t TellConverterFile(IFile* file);
int CloseConverterFile(IFile* file);
