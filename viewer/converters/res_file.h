// CResFile: an IFile over one of the two files packed into the program,
// "wvHtml.xml" (1) and "DocX2Html_IE.xslt" (2). Read-only: writes fail with
// error 13. Any other number gives a file that is not open, error 2.
#pragma once

#include <vector>

#include "viewer/converters/i_file.h"

class CResFile final : public IFile {
public:
    explicit CResFile(int number);

    bool IsOpen() override { return m_loaded; }
    uint32_t Read(void* buffer, uint32_t itemSize, uint32_t itemCount) override;
    uint32_t Write(const void* buffer, uint32_t itemSize, uint32_t itemCount) override;
    int VPrintf(const char* format, va_list args) override;
    int VWPrintf(const char16_t* format, va_list args) override;
    int Seek(int32_t offset, int origin) override;
    int32_t Tell() override;
    int GetError() override { return m_error; }
    std::u16string GetName() override { return m_name; }

private:
    std::u16string m_name;
    std::vector<unsigned char> m_content;
    size_t m_position = 0;
    bool m_loaded = false;
    int m_error = 0;
};

// The unpacked bytes of embedded file `number` (1 or 2); empty for others.
std::vector<unsigned char> LoadEmbeddedFile(int number);
