// A converter child that misbehaves as its kind says, so the viewer's
// handling of a broken child can be tested:
//   1 segfault  2 exit(3) from "a library"  3 garbage message
//   4 a folder outside the base  5 result page outside its folder
//   6 hang until killed (after reporting its folder)  7 well-behaved: one
//   folder, result 0, a page in it
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/ipc/child_process.h"
#include "platform/ipc/packet_socket.h"
#include "viewer/converters/protocol/convert_protocol.h"

namespace cp = convert_protocol;

static void Send(const cp::Message& m)
{
    const auto bytes = cp::Encode(m);
    ipc::SendPacket(ipc::kViewerEventFd, bytes.data(), bytes.size());
}

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    ipc::KillWithParent();
    const int mode = std::atoi(argv[1]);
    const std::string base = argv[3];
    const std::string folder = base + "/child" + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    cp::Message m;
    m.type = cp::kFolder;
    m.path = folder;
    switch (mode) {
    case 1:
        Send(m);
        std::raise(SIGSEGV);
        return 0;
    case 2:
        Send(m);
        std::exit(3);
    case 3: {
        Send(m);
        const char garbage[] = "\x05\x00\x00\x00\x00";
        ipc::SendPacket(ipc::kViewerEventFd, garbage, 3);
        pause();
        return 0;
    }
    case 4:
        m.path = "/tmp/elsewhere";
        Send(m);
        pause();
        return 0;
    case 5:
        Send(m);
        m.type = cp::kResult;
        m.result = 0;
        m.path = base + "/../escape/test.html";
        Send(m);
        return 0;
    case 6:
        Send(m);
        for (;;) pause();
    default:
        Send(m);
        m.type = cp::kResult;
        m.result = 0;
        m.path = folder + "/" + argv[2];
        Send(m);
        return 0;
    }
}
