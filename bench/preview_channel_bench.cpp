// A preview session serving a 256 MiB file to a viewer process that reads
// it with CRNetClientFile::ReadAt in 64 KiB requests, beside the same
// request and reply messages carried by a pair of pipes between this
// program and a child of its own, and beside pread of the file's bytes.
//
// The viewer is this program again: started as "quillview" from a folder
// holding a link to it, it reads the file and prints its rate.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "platform/ipc/child_process.h"
#include "preview/preview_proc.h"
#include "preview/preview_protocol.h"
#include "preview/viewer_proc_stub.h"
#include "viewer/app/client_file.h"
#include "viewer/app/tests/preview_test_support.h"

extern char** environ;

namespace {

constexpr size_t kFileSize = 256u << 20;
constexpr uint32_t kRequest = 64u << 10;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Rate(size_t bytes, double seconds) { return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds; }

// The viewer side of the channel run.
int ViewerMain(char** argv)
{
    CRNetClientFile* file = new CRNetClientFile(argv[1], std::atoi(argv[2]), std::atoi(argv[3]));
    if (!file->IsOpen()) return 20;
    std::vector<uint8_t> buffer(kRequest);
    const auto start = std::chrono::steady_clock::now();
    uint64_t done = 0;
    while (done < file->Size()) {
        const int64_t got = file->ReadAt(buffer.data(), static_cast<int64_t>(done), kRequest);
        if (got <= 0) return 21;
        done += static_cast<uint64_t>(got);
    }
    const double seconds = Seconds(start);
    std::printf("channel (CRNetClientFile::ReadAt)  %8.1f MB/s\n", Rate(done, seconds));
    std::fflush(stdout);
    file->Finish(true);
    usleep(200000);
    file->Release();
    return 0;
}

bool ReadAll(int fd, void* buffer, size_t length)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t got = read(fd, bytes, length);
        if (got <= 0) return false;
        bytes += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t put = write(fd, bytes, length);
        if (put <= 0) return false;
        bytes += put;
        length -= static_cast<size_t>(put);
    }
    return true;
}

// The child of the pipe run: requests on fd 1, replies on fd 0.
int PipeClientMain()
{
    std::vector<uint8_t> buffer(kRequest);
    const auto start = std::chrono::steady_clock::now();
    uint64_t done = 0;
    while (done < kFileSize) {
        uint8_t request[kPreviewHeaderSize];
        EncodePreviewRecord(request, kPreviewRead, static_cast<int64_t>(done), kRequest);
        if (!WriteAll(1, request, sizeof request)) return 30;
        uint8_t header[kPreviewHeaderSize];
        if (!ReadAll(0, header, sizeof header)) return 31;
        const PreviewReplyHeader reply = DecodePreviewRecord(header);
        if (reply.offset < 0 || reply.count == 0 || reply.count > kRequest) return 32;
        if (!ReadAll(0, buffer.data(), reply.count)) return 33;
        done += reply.count;
    }
    const uint8_t finished[4] = {0, 0, 0, 0};
    WriteAll(1, finished, 4);
    std::fprintf(stderr, "pipe (same messages)               %8.1f MB/s\n", Rate(done, Seconds(start)));
    return 0;
}

// Serves the pipe child's requests as the session does: 16-byte header,
// then pieces of at most 10240 bytes.
class PipeTransport final : public PreviewTransport {
public:
    PipeTransport(int in, int out) : m_in(in), m_out(out) {}
    ChannelResult read(void* buffer, uint32_t length) noexcept override
    {
        return ReadAll(m_in, buffer, length) ? kChannelOk : kChannelBroken;
    }
    ChannelResult write(const void* data, uint32_t length) noexcept override
    {
        return WriteAll(m_out, data, length) ? kChannelOk : kChannelBroken;
    }

private:
    int m_in;
    int m_out;
};

using preview_test::ResultCatcher;

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 7) return ViewerMain(argv);
    if (argc == 2 && std::strcmp(argv[1], "--pipe-client") == 0) return PipeClientMain();

    QCoreApplication app(argc, argv);
    std::vector<uint8_t> bytes(kFileSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    if_ptr<IRIO> file(CreateMemRefIo(CBufRef(bytes.data(), static_cast<uint32_t>(bytes.size())), false));
    std::printf("256 MiB in 64 KiB requests\n");

    // The channel: a real session and a viewer process.
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/qm-bench-" + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 1;
    self[length] = '\0';
    const std::string link = folder + "/quillview";
    if (symlink(self, link.c_str()) != 0) return 1;
    CViewerProcStub::SetViewerFolderForTest(folder);
    ResultCatcher catcher;
    const auto sessionStart = std::chrono::steady_clock::now();
    CWtlPreviewProc* proc = new CWtlPreviewProc(file.get(), u"bench.bin", kPreviewVideo, nullptr, &catcher, "C");
    while (catcher.result == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("channel session, start to result    %8.1f MB/s (result %d)\n", Rate(kFileSize, Seconds(sessionStart)),
                catcher.result);
    proc->Release();
    unlink(link.c_str());
    rmdir(folder.c_str());

    // The pipe: the same messages between this program and a child.
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char flag[] = "--pipe-client";
    char* childArgv[] = {self, flag, nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, self, &actions, nullptr, childArgv, environ) != 0) return 1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    {
        PipeTransport transport(fromChild[0], toChild[1]);
        std::vector<uint8_t> buffer(kPreviewPieceSize);
        ServePreviewCommands(transport, file.get(), u"bench.bin", buffer.data());
    }
    close(fromChild[0]);
    close(toChild[1]);
    ipc::WaitProcess(child);

    // pread of the same bytes from a file in memory.
    const int fd = memfd_create("qm-bench", 0);
    if (fd < 0 || !WriteAll(fd, bytes.data(), bytes.size())) return 1;
    std::vector<uint8_t> buffer(kRequest);
    const auto preadStart = std::chrono::steady_clock::now();
    uint64_t done = 0;
    while (done < kFileSize) {
        const ssize_t got = pread(fd, buffer.data(), kRequest, static_cast<off_t>(done));
        if (got <= 0) return 1;
        done += static_cast<uint64_t>(got);
    }
    std::printf("pread (64 KiB)                      %8.1f MB/s\n", Rate(done, Seconds(preadStart)));
    close(fd);
    return 0;
}
