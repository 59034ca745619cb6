// Anonymous pipes, shaped after CreatePipe and PeekNamedPipe.
//
// A pipe is a Linux pipe whose two ends are file handles of this layer
// (file_api.h): ReadFile, WriteFile and CloseHandle work on them, and
// DuplicateHandle gives a second handle to the same end.
//
// Differences from Windows:
// - Inheritance: the descriptors are close-on-exec and no child inherits
//   them; a child gets a pipe end only as a standard handle named in the
//   STARTUPINFO of CreateProcess (process_api.h). The inherit flag of the
//   security attributes is accepted and has no effect.
// - A size other than 0 asks the kernel for a pipe of at least that many
//   bytes; a refused size keeps the system default, as Windows treats the
//   size as a suggestion.
// - ReadFile on a read end whose writers are all gone fails with
//   ERROR_BROKEN_PIPE, as on Windows; so does PeekNamedPipe.
// - A write into a pipe whose read ends are all closed fails with
//   ERROR_BROKEN_PIPE (109); the file layer keeps SIGPIPE from ending the
//   process while it writes.
#pragma once

#include "platform/win32/handle.h"
#include "platform/win32/win_types.h"

// Creates a pipe; *readPipe and *writePipe receive its two ends. FALSE with
// the last error set (and both outputs null) on failure.
BOOL CreatePipe(HANDLE* readPipe, HANDLE* writePipe, LPSECURITY_ATTRIBUTES pipeAttributes, DWORD size) noexcept;

// Reports the bytes waiting in the pipe of a read end without taking them:
// *totalBytesAvail (may be null) receives the count, *bytesRead and
// *bytesLeftThisMessage (may be null) receive 0. When nothing is waiting and
// every write end is closed, FALSE with ERROR_BROKEN_PIPE. Copying the
// waiting bytes into a buffer is not offered: a buffer with a size other
// than 0 answers ERROR_NOT_SUPPORTED. A file handle that is not a pipe
// answers ERROR_INVALID_FUNCTION, a handle that is not live
// ERROR_INVALID_HANDLE.
BOOL PeekNamedPipe(HANDLE namedPipe, LPVOID buffer, DWORD bufferSize, DWORD* bytesRead, DWORD* totalBytesAvail,
                   DWORD* bytesLeftThisMessage) noexcept;
