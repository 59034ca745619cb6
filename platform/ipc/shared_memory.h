// Named POSIX shared memory for the preview channel.
//
// Objects are created O_CREAT|O_EXCL with mode 0600: an existing name is
// never reused. An opened object's size is what fstat reports, and only an
// object owned by this user with no group or other access is accepted. The
// descriptor is closed once the object is mapped.
#pragma once

#include <cstddef>

namespace ipc {

enum class ShmStatus { Ok, Exists, Missing, Refused, Failed };

struct SharedMemory {
    void* address = nullptr;
    size_t size = 0;
};

// `name` without the leading '/' (added here); at most 250 characters.
ShmStatus CreateSharedMemory(const char* name, size_t size, SharedMemory* out) noexcept;
ShmStatus OpenSharedMemory(const char* name, SharedMemory* out) noexcept;
void UnmapSharedMemory(SharedMemory* memory) noexcept;
// True when the name was removed (false also when it did not exist).
bool UnlinkSharedMemory(const char* name) noexcept;
// Whether a name exists, and its permission bits (for tests).
bool SharedMemoryMode(const char* name, unsigned* mode) noexcept;

// `digits` random upper-case hexadecimal digits and a terminator into out
// (which holds digits + 1 characters). False when the system has no
// randomness to give.
bool RandomHexText(char* out, size_t digits) noexcept;

}  // namespace ipc
