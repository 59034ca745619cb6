// Block devices coming and going while the program runs. The kernel
// announces each block device added, removed or changed (a loop device
// being attached or detached is a change of a node that stays) as a
// message of its uevent netlink group; CBlockDeviceWatch holds a socket of
// that group for the caller to wait on. Where no message arrives (a
// container's network namespace hears none), the state of <sys>/class/block,
// each device's name, size and identity, tells the same when read again.
#pragma once

#include <cstddef>
#include <string>

class CBlockDeviceWatch {
public:
    // Opens the socket (non-blocking); a watch whose socket cannot be had
    // answers -1 for it and relies on BlockDeviceState.
    CBlockDeviceWatch() noexcept;
    ~CBlockDeviceWatch();
    CBlockDeviceWatch(const CBlockDeviceWatch&) = delete;
    CBlockDeviceWatch& operator=(const CBlockDeviceWatch&) = delete;

    // The socket that becomes readable when the kernel sends a message.
    int Descriptor() const noexcept { return m_socket; }
    // Reads every waiting message; true when one was about a block device.
    bool DrainMessages() noexcept;

    // True for a uevent message (ACTION@devpath, then NUL-separated
    // KEY=value fields) of the block subsystem that adds, removes or
    // changes a device.
    static bool IsBlockDeviceMessage(const char* data, size_t size) noexcept;
    // One "name size" line for every entry of <sys>/class/block (disks and
    // partitions), in name order, with the kernel's sequence number of the
    // disk (" #N") and a loop device's backing file where they are known;
    // a loop device detached while still open elsewhere has " detached" at
    // its end.
    static std::string BlockDeviceState();

private:
    int m_socket = -1;
};
