#include "platform/win32/block_device_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/win32/block_device_pass.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/storage_enumeration.h"

namespace {

// The kernel's own broadcast group of the uevent family.
constexpr unsigned kKernelGroup = 1;

// The first line of a file, without its line end; empty when unreadable.
std::string FirstLine(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n <= 0) return std::string();
    std::string text(buffer, size_t(n));
    const size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    return text;
}

}  // namespace

CBlockDeviceWatch::CBlockDeviceWatch() noexcept
{
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelGroup;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return;
    }
    m_socket = fd;
}

CBlockDeviceWatch::~CBlockDeviceWatch()
{
    if (m_socket >= 0) close(m_socket);
}

bool CBlockDeviceWatch::DrainMessages() noexcept
{
    if (m_socket < 0) return false;
    bool block = false;
    char buffer[8192];
    // Bounded: a flood of messages is read at most this many at a time.
    for (int i = 0; i < 256; ++i) {
        sockaddr_nl sender{};
        socklen_t length = sizeof sender;
        const ssize_t n =
            recvfrom(m_socket, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &length);
        if (n <= 0) break;
        // Only the kernel's own messages (port 0): a local process cannot
        // make the watch refresh at will.
        if (length != sizeof sender || sender.nl_pid != 0) continue;
        if (IsBlockDeviceMessage(buffer, size_t(n))) block = true;
    }
    return block;
}

bool CBlockDeviceWatch::IsBlockDeviceMessage(const char* data, size_t size) noexcept
{
    if (data == nullptr || size == 0) return false;
    const std::string_view message(data, size);
    bool blockSubsystem = false;
    bool action = false;
    size_t start = message.find('\0');
    if (start == std::string_view::npos || message.find('@') > start) return false;
    while (start < message.size()) {
        ++start;
        size_t end = message.find('\0', start);
        if (end == std::string_view::npos) end = message.size();
        const std::string_view field = message.substr(start, end - start);
        if (field == "SUBSYSTEM=block") blockSubsystem = true;
        if (field == "ACTION=add" || field == "ACTION=remove" || field == "ACTION=change") action = true;
        start = end;
    }
    return blockSubsystem && action;
}

std::string CBlockDeviceWatch::BlockDeviceState()
{
    // One look at each device: whether a loop device was detached while open
    // looks at every other loop device, once per pass.
    BlockDevicePass pass;
    const std::string folder = GetSysRoot() + "/class/block";
    std::vector<std::string> names;
    if (DIR* stream = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(stream))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        closedir(stream);
    }
    std::sort(names.begin(), names.end());
    std::string state;
    for (const std::string& name : names) {
        state += name + ' ' + FirstLine(folder + '/' + name + "/size");
        // Which device holds the name: a loop number freed and attached
        // again at once (by another program, or with an image of the same
        // size) is another device. The kernel numbers every disk it makes
        // (diskseq); where it does not, a loop device's backing file tells.
        const std::string sequence = FirstLine(folder + '/' + name + "/diskseq");
        if (!sequence.empty()) state += " #" + sequence;
        if (name.compare(0, 4, "loop") == 0) {
            const std::string backing = FirstLine(folder + '/' + name + "/loop/backing_file");
            if (!backing.empty()) state += " " + backing;
        }
        // A loop device detached while another program still holds it
        // open keeps its size until that program closes it, but leaves the
        // list at once (the enumeration leaves it out): that is a change.
        if (name.compare(0, 4, "loop") == 0 && IsDetachedLoopDevice(name)) state += " detached";
        state += '\n';
    }
    return state;
}
