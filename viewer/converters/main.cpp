// quillconvert: runs one document conversion for quillview, in a process of
// its own, so that what a converter or its libraries do to the process
// (current folder, standard streams, globals, a crash, an exit) stays here.
//
//   quillconvert <kind> <output name> <private base folder>
//
// The viewer's socket is descriptor 3. Exit code 0 once the result was
// sent, 1 when it could not be, 2 on a bad command line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ipc/child_process.h"
#include "platform/ipc/packet_socket.h"
#include "viewer/converters/conversion_folder.h"
#include "viewer/converters/converter_entries.h"
#include "viewer/converters/lsan_suppressions.h"
#include "viewer/converters/socket_file.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QM_CONVERT_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QM_CONVERT_SANITIZED 1
#endif

extern "C" const char* __lsan_default_suppressions() { return QM_WV_LSAN_SUPPRESSIONS; }

namespace {

CSocketFile* g_file = nullptr;

void ReportFolder(const std::string& folder)
{
    if (g_file) g_file->ReportFolder(folder);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: quillconvert <kind> <output name> <base folder>\n");
        return 2;
    }
    ipc::StandardInputFromNull();
    if (!ipc::KillWithParent()) return 1;
#ifndef QM_CONVERT_SANITIZED
    // The sanitizers reserve far more address space than they use
    // (under the limit ThreadSanitizer's own allocator runs out at once).
    ipc::LimitAddressSpace(uint64_t{2} << 30);
#endif
    CSocketFile file(ipc::kViewerEventFd);
    g_file = &file;
    SetConversionBase(argv[3]);
    SetConversionFolderObserver(ReportFolder);

    std::string resultPath;
    int result = -1;
    char* end = nullptr;
    const long kind = std::strtol(argv[1], &end, 10);
    if (end && *end == '\0') {
        if (ConverterEntry entry = ConverterForKind(static_cast<int>(kind))) {
            file.Seek(0, 0);
            result = entry(&file, argv[2], nullptr, resultPath);
        }
    }
    std::fflush(stdout);
    return file.ReportResult(result, resultPath) ? 0 : 1;
}
