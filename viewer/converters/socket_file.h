// The child's IFile: the document's reads, seeks and tells go over the
// socket to the viewer, which serves them from the previewed file.
#pragma once

#include <vector>

#include "viewer/converters/i_file.h"

class CSocketFile final : public IFile {
public:
    explicit CSocketFile(int socket) : m_socket(socket) {}

    bool IsOpen() override { return m_socket >= 0 && !m_broken; }
    uint32_t Read(void* buffer, uint32_t itemSize, uint32_t itemCount) override;
    uint32_t Write(const void* buffer, uint32_t itemSize, uint32_t itemCount) override;
    int VPrintf(const char* format, va_list args) override;
    int VWPrintf(const char16_t* format, va_list args) override;
    int Seek(int32_t offset, int origin) override;
    int32_t Tell() override;
    int GetError() override { return m_error; }
    std::u16string GetName() override { return {}; }

    // Sends a folder or the result; false when the viewer has gone.
    bool ReportFolder(const std::string& folder);
    bool ReportResult(int result, const std::string& path);

private:
    bool Exchange(const std::vector<unsigned char>& request, uint32_t replyType, struct ReplyBuffer& reply);
    int m_socket;
    bool m_broken = false;
    int m_error = 0;
};
