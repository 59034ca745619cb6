#include "viewer/app/client_file.h"

#include <vector>

#include "engine/runtime/byte_reader.h"
#include "platform/ipc/child_process.h"
#include "platform/win32/file_api.h"
#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "preview/preview_protocol.h"

// ---- CRNetClientFile ---------------------------------------------------------

CRNetClientFile::CRNetClientFile(const char* channelName, int viewerEvent, PreviewKind kind)
    : m_viewerEvent(viewerEvent)
{
    m_kind = kind;
    Connect(channelName);
}

CRNetClientFile::~CRNetClientFile()
{
    m_open = false;
    // A last Finished, which the main program no longer reads.
    SendCommand(kPreviewFinished);
    m_channel.close();
}

void CRNetClientFile::Connect(const char* channelName)
{
    if (m_channel.open(channelName, kChannelInfinite, nullptr) != kChannelOk) return;
    if (!m_channel.readPipe().isSetUp() || !m_channel.writePipe().isSetUp()) return;
    if (m_channel.waitForPeer(kChannelInfinite) != kChannelOk) return;
    uint8_t command[4] = {kPreviewInfo, 0, 0, 0};
    if (m_channel.write(command, sizeof command, kChannelInfinite) != kChannelOk) return;
    uint8_t header[kPreviewHeaderSize];
    if (m_channel.read(header, sizeof header, kChannelInfinite) != kChannelOk) return;
    const PreviewReplyHeader info = DecodePreviewRecord(header);
    if (info.count < 1 || info.count > kMaxPreviewNameUnits) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(info.count) * 2);
    if (m_channel.read(bytes.data(), static_cast<uint32_t>(bytes.size()), kChannelInfinite) != kChannelOk) return;
    std::u16string name(info.count, u'\0');
    ByteReader reader(bytes.data(), bytes.size());
    for (char16_t& unit : name) unit = reader.ReadU16();
    name.back() = u'\0';
    name.resize(std::char_traits<char16_t>::length(name.c_str()));
    m_size = static_cast<uint64_t>(info.offset);
    m_name = std::move(name);
    m_open = true;
}

int64_t CRNetClientFile::ReadAt(void* buffer, int64_t offset, uint32_t length)
{
    if (!m_open || !m_channel.writePipe().isSetUp()) return -1;
    uint8_t request[kPreviewHeaderSize];
    EncodePreviewRecord(request, kPreviewRead, offset, length);
    if (m_channel.write(request, sizeof request, kChannelInfinite) != kChannelOk) return -1;
    uint8_t header[kPreviewHeaderSize];
    if (m_channel.readPipe().role() != CASectionPipe::kRoleReader) return -1;
    if (m_channel.read(header, sizeof header, kChannelInfinite) != kChannelOk) return -1;
    const PreviewReplyHeader reply = DecodePreviewRecord(header);
    if (reply.offset < 0 || reply.count == 0) return -1;
    if (reply.count > length || buffer == nullptr) {
        m_open = false;
        return -1;
    }
    uint32_t got = 0;
    const ChannelResult result = m_channel.read(buffer, reply.count, kChannelInfinite, &got);
    if (result == kChannelOk) return reply.count;
    if (result == kChannelIncomplete) return got;
    return -1;
}

int64_t CRNetClientFile::Read(void* buffer, uint32_t length)
{
    const int64_t got = ReadAt(buffer, m_position, length);
    if (got > 0) m_position += got;
    return got;
}

int64_t CRNetClientFile::Seek(int64_t distance, int origin)
{
    switch (origin) {
    case 0:
        m_position = distance;
        return 0;
    case 1:
        m_position += distance;
        return 0;
    case 2:
        m_position = static_cast<int64_t>(m_size) + distance;
        return 0;
    default:
        return -1;
    }
}

void CRNetClientFile::SendCommand(int32_t command)
{
    if (!m_channel.writePipe().isSetUp()) return;
    const uint8_t word[4] = {static_cast<uint8_t>(command), 0, 0, 0};
    m_channel.write(word, sizeof word, kChannelInfinite);
}

void CRNetClientFile::Finish(bool ok)
{
    m_open = false;
    SendCommand(ok ? kPreviewFinished : kPreviewAbort);
}

void CRNetClientFile::NotifyStarted() { ipc::SetViewerEvent(m_viewerEvent); }

// ---- CRLocalClientFile -------------------------------------------------------

CRLocalClientFile::CRLocalClientFile(const char16_t* path) : m_file(INVALID_HANDLE_VALUE)
{
    Finish(false);
    if (path == nullptr) return;
    m_file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) return;
    DWORD high = 0;
    const DWORD low = GetFileSize(m_file, &high);
    uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
    if (low == INVALID_FILE_SIZE && GetLastError() != 0) size = 0;
    if (size == 0) {
        Finish(false);
        return;
    }
    m_size = size;
    m_kind = FileKindFromExtensionW(path);
    m_name = path;
    m_open = true;
}

int64_t CRLocalClientFile::Read(void* buffer, uint32_t length)
{
    if (!m_open || length == 0) return 0;
    DWORD got = 0;
    if (!ReadFile(m_file, buffer, length, &got, nullptr)) return -1;
    return got;
}

int64_t CRLocalClientFile::ReadAt(void* buffer, int64_t offset, uint32_t length)
{
    if (!m_open || length == 0) return 0;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(m_file, distance, nullptr, FILE_BEGIN)) return 0;
    DWORD got = 0;
    if (!ReadFile(m_file, buffer, length, &got, nullptr)) return 0;
    return got;
}

int64_t CRLocalClientFile::Seek(int64_t distance, int origin)
{
    if (!m_open || distance < 0) return 0;
    LARGE_INTEGER move;
    move.QuadPart = distance;
    LARGE_INTEGER now;
    now.QuadPart = 0;
    if (!SetFilePointerEx(m_file, move, &now, static_cast<DWORD>(origin))) return 0;
    return now.QuadPart;
}

int64_t CRLocalClientFile::Tell()
{
    if (!m_open) return 0;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER now;
    now.QuadPart = 0;
    if (!SetFilePointerEx(m_file, zero, &now, FILE_CURRENT)) return 0;
    return now.QuadPart;
}

void CRLocalClientFile::Finish(bool)
{
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_open = false;
    m_size = 0;
    m_name.clear();
}

// ---- FileKindFromExtensionW --------------------------------------------------

namespace {

bool EndsWithNoCase(const std::u16string& name, const char16_t* suffix)
{
    const size_t length = std::char_traits<char16_t>::length(suffix);
    if (name.size() < length) return false;
    for (size_t i = 0; i < length; ++i) {
        char16_t c = name[name.size() - length + i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

PreviewKind FileKindFromExtensionW(const char16_t* name)
{
    if (name == nullptr) return kPreviewUnknown;
    const std::u16string text(name);
    if (text.size() < 4) return kPreviewUnknown;
    struct Entry {
        const char16_t* suffix;
        PreviewKind kind;
    };
    static const Entry kFour[] = {{u".asf", kPreviewWindowsMedia}, {u".wma", kPreviewWindowsMedia},
                                  {u".wmv", kPreviewWindowsMedia}, {u".doc", kPreviewDoc},
                                  {u".xls", kPreviewXls},          {u".ppt", kPreviewPpt},
                                  {u".pdf", kPreviewPdf}};
    static const Entry kFive[] = {{u".docx", kPreviewDocx}, {u".xlsx", kPreviewXlsx}, {u".pptx", kPreviewPptx}};
    for (const Entry& entry : kFour)
        if (EndsWithNoCase(text, entry.suffix)) return entry.kind;
    if (text.size() >= 5)
        for (const Entry& entry : kFive)
            if (EndsWithNoCase(text, entry.suffix)) return entry.kind;
    return kPreviewUnknown;
}
