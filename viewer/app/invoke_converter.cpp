/*
 * Runs one document conversion in a child process and answers the child's messages until it
 * reports a result. The loop receives one packet, lets the session check it and act on it, passes
 * on newly reported folders and sends the reply if there is one. A failed step marks the
 * conversion broken and the child is killed; once started, the child is waited for on both the
 * good and the broken path. The child's pid sits in one atomic slot, through which StopConverter
 * reaches it.
 */
#include "viewer/app/invoke_converter.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/ipc/child_process.h"
#include "platform/ipc/packet_socket.h"
#include "viewer/converters/protocol/convert_protocol.h"

namespace cp = convert_protocol;

namespace {

std::atomic<pid_t> g_runningChild{0};
// A conversion makes one folder; a few more are tolerated.
constexpr size_t kMaxFolders = 16;

bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

bool ConvertSession::AcceptFolder(const std::string& path) const
{
    // Trailing slashes go first, so that the separator is expected right after the base. With base
    // "/tmp/q/", the path "/tmp/q/a" passes, "/tmp/qa/b" fails on the separator and "/tmp/q/a/b"
    // fails as a name.
    std::string base = m_base;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.empty() || path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 ||
        path[base.size()] != '/')
        return false;
    return IsPlainName(path.substr(base.size() + 1));
}

bool ConvertSession::Handle(const unsigned char* data, size_t length, std::vector<unsigned char>& reply)
{
    reply.clear();
    cp::Message m;
    if (m_finished || !cp::Decode(data, length, m)) return false;
    cp::Message answer;
    switch (m.type) {
    case cp::kRead: {
        answer.type = cp::kReadReply;
        answer.bytes.resize(m.length);
        const uint32_t n = m.length ? m_file->Read(answer.bytes.data(), 1, m.length) : 0;
        // Cut to the count really read, so a short read near the end of the file does not send
        // filler bytes.
        answer.bytes.resize(n);
        answer.error = m_file->GetError();
        break;
    }
    case cp::kSeek:
        answer.type = cp::kSeekReply;
        // Seek takes 32 bits; without this test an offset of 4294967296 would be cast to 0. The
        // child gets a failed seek and the conversation goes on.
        if (m.offset < INT32_MIN || m.offset > INT32_MAX) {
            answer.result = -1;
            answer.error = EINVAL;
        } else {
            answer.result = m_file->Seek(static_cast<int32_t>(m.offset), m.origin);
            answer.error = m_file->GetError();
        }
        break;
    case cp::kTell:
        answer.type = cp::kTellReply;
        answer.offset = m_file->Tell();
        answer.error = m_file->GetError();
        break;
    case cp::kFolder:
        // Returning false ends the whole conversion, so a seventeenth folder is fatal and not
        // merely ignored.
        if (!AcceptFolder(m.path) || m_folders.size() >= kMaxFolders) return false;
        m_folders.push_back(m.path);
        return true;
    case cp::kResult: {
        // Set before the path is checked: from here on any further message is refused. A result
        // without a path is valid and leaves the result path empty.
        m_finished = true;
        m_result = m.result;
        if (m.path.empty()) return true;
        // The page must lie directly in a folder the child reported.
        const size_t slash = m.path.rfind('/');
        bool inFolder = false;
        if (slash != std::string::npos && IsPlainName(m.path.substr(slash + 1)))
            for (const std::string& folder : m_folders)
                inFolder |= m.path.compare(0, slash, folder) == 0 && folder.size() == slash;
        if (!inFolder) {
            m_result = -1;
            return false;
        }
        m_resultPath = m.path;
        return true;
    }
    default:
        return false;  // a reply type coming from the child
    }
    reply = cp::Encode(answer);
    return true;
}

int InvokeConverter(const ConverterProcess& process, PreviewKind kind, IFile* file, const char* outputName,
                    std::string& resultPath)
{
    if (!file || !outputName || process.program.empty() || process.base.empty()) return -1;
    file->Seek(0, 0);
    int fds[2];
    if (!ipc::CreatePacketSocketPair(fds)) return -1;
    const std::string kindText = std::to_string(kind);
    // The array holds bare pointers, so kindText must be a named string that lives past the spawn.
    std::vector<char*> argv = {const_cast<char*>(process.program.c_str()), const_cast<char*>(kindText.c_str()),
                               const_cast<char*>(outputName), const_cast<char*>(process.base.c_str()), nullptr};
    const pid_t pid = ipc::SpawnViewer(process.program.c_str(), argv.data(), nullptr, fds[1]);
    // The child has its own copy of this end. If the parent kept one open too, the child's death
    // would not end the wait for the next packet.
    ipc::CloseDescriptor(fds[1]);
    if (pid <= 0) {
        ipc::CloseDescriptor(fds[0]);
        return -1;
    }
    g_runningChild.store(pid);

    ConvertSession session(process.base, file);
    std::vector<unsigned char> buffer(cp::kMaxMessageSize);
    std::vector<unsigned char> reply;
    size_t foldersTold = 0;
    bool broken = false;
    while (!session.Finished()) {
        const ssize_t n = ipc::ReceivePacket(fds[0], buffer.data(), buffer.size());
        if (n <= 0 || !session.Handle(buffer.data(), static_cast<size_t>(n), reply)) {
            broken = true;
            break;
        }
        // The index remembers how many folders were passed on, so each is told once, and before
        // the reply goes out.
        for (; foldersTold < session.Folders().size(); ++foldersTold)
            if (process.folderMade) process.folderMade(process.user, session.Folders()[foldersTold]);
        if (!reply.empty() && !ipc::SendPacket(fds[0], reply.data(), reply.size())) {
            broken = true;
            break;
        }
    }
    // Folders told before the end still belong to the viewer to remove.
    for (; foldersTold < session.Folders().size(); ++foldersTold)
        if (process.folderMade) process.folderMade(process.user, session.Folders()[foldersTold]);
    // A child that is still running would otherwise hold up the wait below.
    if (broken) ipc::KillProcess(pid);
    ipc::CloseDescriptor(fds[0]);
    // Cleared before the reap: until then the pid cannot name another process.
    g_runningChild.store(0);
    bool signalled = false;
    const int exitCode = ipc::WaitChildExit(pid, signalled);
    // A reported result counts only if the child then exits normally with 0; otherwise resultPath
    // stays as the caller passed it.
    if (broken || signalled || exitCode != 0) return -1;
    resultPath = session.ResultPath();
    return session.Result();
}

void StopConverter() noexcept
{
    const pid_t pid = g_runningChild.load();
    // The test matters because kill with pid 0 would signal the viewer's own process group.
    if (pid > 0) kill(pid, SIGKILL);
}
