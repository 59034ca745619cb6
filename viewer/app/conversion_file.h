// CFile: the previewed file as an IFile for the converters. Read-only:
// writes fail with error 13 (22 when the file is not open). Positions are
// 32-bit: a file of 2 GiB or more is refused (seeks fail, tells give -1)
// rather than read at wrapped positions.
#pragma once

#include "viewer/app/client_file.h"
#include "viewer/converters/i_file.h"

class CFile final : public CReadOnlyFile {
public:
    explicit CFile(CRClientFile* file) : m_file(file) {}

    bool IsOpen() override { return m_file && m_file->IsOpen(); }
    uint32_t Read(void* buffer, uint32_t itemSize, uint32_t itemCount) override;
    int Seek(int32_t offset, int origin) override;
    int32_t Tell() override;
    std::u16string GetName() override { return m_file ? m_file->Name() : std::u16string(); }

private:
    bool TooLarge() const;
    CRClientFile* m_file;
};
