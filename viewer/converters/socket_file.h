// The child's IFile: the document's reads, seeks and tells go over the
// socket to the viewer, which serves them from the previewed file.
#pragma once

#include <vector>

#include "viewer/converters/i_file.h"

class CSocketFile final : public CReadOnlyFile {
public:
    explicit CSocketFile(int socket) : m_socket(socket) {}

    bool IsOpen() override { return m_socket >= 0 && !m_broken; }
    uint32_t Read(void* buffer, uint32_t itemSize, uint32_t itemCount) override;
    int Seek(int32_t offset, int origin) override;
    int32_t Tell() override;
    std::u16string GetName() override { return {}; }

    // Sends a folder or the result; false when the viewer has gone.
    bool ReportFolder(const std::string& folder);
    bool ReportResult(int result, const std::string& path);

private:
    bool Exchange(const std::vector<unsigned char>& request, uint32_t replyType, struct ReplyBuffer& reply);
    int m_socket;
    bool m_broken = false;
};
