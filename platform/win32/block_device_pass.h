// One pass over the machine's block devices.
//
// The volume enumeration asks, for each volume it lists, which device holds
// it, its label and its mount points; where udev keeps no disk links each
// such answer reads every block device again, and whether a loop device was
// detached while open looks at every other loop device. Asked afresh each
// time, a refresh reads the devices once per volume: its cost grows with
// the square of the devices, and on a machine whose other programs attach
// and detach loop devices meanwhile it grows with them.
//
// While a BlockDevicePass is open on a thread, that thread's device lists,
// file-system identities and detached-loop answers are read once and kept
// for the rest of the pass: each device is read at most once, and the pass
// sees the devices as they were when it first asked (a list asked for its
// size and then for its items gives the same items). What changes during
// the pass is seen by the next one. A pass opened inside another joins it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/fs_probe.h"

class BlockDevicePass {
public:
    BlockDevicePass() noexcept;
    ~BlockDevicePass();
    BlockDevicePass(const BlockDevicePass&) = delete;
    BlockDevicePass& operator=(const BlockDevicePass&) = delete;

    // What the open pass of this thread has read so far (for the platform's
    // readers); null when no pass is open.
    struct Kept {
        std::optional<std::vector<std::string>> devices;              // ListBlockDevices
        std::map<std::string, std::optional<FsIdentity>> identities;  // ProbeFsIdentity by device path
        std::map<std::string, bool> detachedLoops;                    // IsDetachedLoopDevice by name
        std::optional<std::vector<std::string>> loopBackingFiles;     // every loop device's backing file
        std::optional<std::vector<std::string>> wholeDisks;           // ListWholeDisks
    };
    static Kept* Current() noexcept;

private:
    Kept* m_kept = nullptr;  // owned when this object opened the pass
};

// A list the open pass of this thread keeps: read once a pass, afresh
// where no pass is open.
template <class Read>
std::vector<std::string> KeptList(std::optional<std::vector<std::string>> BlockDevicePass::Kept::*list, Read read)
{
    BlockDevicePass::Kept* kept = BlockDevicePass::Current();
    if (kept == nullptr) return read();
    if (!(kept->*list)) kept->*list = read();
    return *(kept->*list);
}
