#include "platform/win32/process_api.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/win32/code_pages.h"
#include "platform/win32/command_line.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/sync_api.h"
#include "platform/win32/win_errors.h"

extern char** environ;

namespace {

constexpr DWORD kSupportedCreationFlags =
    DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;

// The object behind process (and thread) handles of a child. Signalled once
// the reaper has collected the child's exit status.
class ProcessObject final : public WaitableObject {
public:
    explicit ProcessObject(pid_t pid) noexcept : m_pid(pid) {}

    pid_t Pid() const noexcept { return m_pid; }

    void MarkEnded(DWORD exitCode) noexcept
    {
        WaitStateLock lock;
        m_exitCode = exitCode;
        m_ended = true;
        WakeWaitersLocked();
    }

    DWORD ExitCode() const noexcept
    {
        WaitStateLock lock;
        return m_ended ? m_exitCode : STILL_ACTIVE;
    }

    // Called by the reaper once the child has ended and before its status is
    // collected: from here on its pid may be reused, so no signal goes to it.
    void MarkReaping() noexcept
    {
        WaitStateLock lock;
        m_reaping = true;
    }

    // Sends the signal to the child (to its whole process group when it leads
    // one, so that what it started goes too) while it has not been reaped;
    // the first call records the exit code the child is then given. False
    // when the child had already ended.
    bool Signal(int signalNumber, DWORD exitCode) noexcept
    {
        WaitStateLock lock;
        if (m_reaping || m_ended) return false;
        if (!m_terminated) {
            m_terminated = true;
            m_terminateCode = exitCode;
        }
        const pid_t target = getpgid(m_pid) == m_pid ? -m_pid : m_pid;
        kill(target, signalNumber);
        return true;
    }

    // The exit code to report for a child that ended with `status`.
    DWORD CodeForStatus(DWORD statusCode) const noexcept
    {
        WaitStateLock lock;
        return m_terminated ? m_terminateCode : statusCode;
    }

protected:
    bool IsSignalledLocked() const noexcept override { return m_ended; }

private:
    ~ProcessObject() override = default;

    const pid_t m_pid;
    bool m_ended = false;  // all guarded by the wait lock
    bool m_reaping = false;
    bool m_terminated = false;
    DWORD m_exitCode = STILL_ACTIVE;
    DWORD m_terminateCode = 0;
};

DWORD ExitCodeOfStatus(int status) noexcept
{
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128 + static_cast<DWORD>(WTERMSIG(status));
    return ERROR_GEN_FAILURE;
}

// Waits for the child and signals its object; holds one reference to the
// object, given to it by the creator.
void* ReapChild(void* argument)
{
    auto* object = static_cast<ProcessObject*>(argument);
    int status = 0;
    pid_t got;
    // Wait for the end without collecting it first, so that a terminate
    // racing with the end never signals a pid that was already reused.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(object->Pid()), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    object->MarkReaping();
    do {
        got = waitpid(object->Pid(), &status, 0);
    } while (got < 0 && errno == EINTR);
    object->MarkEnded(got == object->Pid() ? object->CodeForStatus(ExitCodeOfStatus(status)) : ERROR_GEN_FAILURE);
    object->Release();
    return nullptr;
}

// Starts the reaper of a child that has just been spawned; false when no
// thread could be made.
bool StartReaper(ProcessObject* object) noexcept
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // The reaper only waits; a small stack is plenty (raised to the system
    // minimum where that is larger).
    size_t stack = 64 * 1024;
    if (stack < static_cast<size_t>(PTHREAD_STACK_MIN)) stack = PTHREAD_STACK_MIN;
    pthread_attr_setstacksize(&attributes, stack);
    object->AddRef();
    pthread_t thread;
    const int rc = pthread_create(&thread, &attributes, ReapChild, object);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        object->Release();
        return false;
    }
    return true;
}

// A UTF-8 copy of counted UTF-16 text; false for text that is not valid
// UTF-16 (a lone surrogate).
bool ToUtf8(const char16_t* text, size_t length, std::string* out) { return Utf16ToUtf8(text, length, out); }

size_t WideLength(const char16_t* text) noexcept
{
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Environment strings of a block, as UTF-8.
DWORD ReadEnvironmentBlock(const void* block, bool wide, std::vector<std::string>* strings)
{
    if (wide) {
        const auto* at = static_cast<const char16_t*>(block);
        while (*at != 0) {
            const size_t n = WideLength(at);
            std::string text;
            if (!ToUtf8(at, n, &text)) return ERROR_NO_UNICODE_TRANSLATION;
            strings->push_back(std::move(text));
            at += n + 1;
        }
        return ERROR_SUCCESS;
    }
    const auto* at = static_cast<const char*>(block);
    while (*at != 0) {
        const size_t n = std::strlen(at);
        std::u16string unicode;
        std::string text;
        if (!AnsiToUtf16(at, &unicode) || !ToUtf8(unicode.data(), unicode.size(), &text))
            return ERROR_NO_UNICODE_TRANSLATION;
        strings->push_back(std::move(text));
        at += n + 1;
    }
    return ERROR_SUCCESS;
}

bool IsPathName(const std::u16string& name) noexcept { return name.find_first_of(u"/\\:") != std::u16string::npos; }

// Descriptors to be handed to the child as its standard streams: copies at 3
// or above, so that the child's dup2 onto 0, 1 and 2 can never overwrite a
// descriptor it has yet to copy. -1 stands for /dev/null.
class StandardStreams {
public:
    StandardStreams() noexcept = default;
    ~StandardStreams()
    {
        for (int fd : m_fds) {
            if (fd >= 0) close(fd);
        }
    }
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    DWORD Take(int slot, HANDLE handle) noexcept
    {
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_SUCCESS;
        ObjectRef<FileObject> object = ReferenceObjectAs<FileObject>(handle);
        if (!object || object->IsPathOnly()) return ERROR_INVALID_HANDLE;
        // The child moves the descriptor's offset: make it the handle's.
        object->HandOverPointer();
        const int copy = fcntl(object->Descriptor(), F_DUPFD_CLOEXEC, 3);
        if (copy < 0) return SetLastErrorFromErrno();
        m_fds[slot] = copy;
        return ERROR_SUCCESS;
    }

    // dup2 for the streams taken, /dev/null for the others.
    int AddActions(posix_spawn_file_actions_t* actions) const noexcept
    {
        for (int slot = 0; slot < 3; ++slot) {
            const int rc = m_fds[slot] >= 0 ? posix_spawn_file_actions_adddup2(actions, m_fds[slot], slot)
                                            : posix_spawn_file_actions_addopen(actions, slot, "/dev/null", O_RDWR, 0);
            if (rc != 0) return rc;
        }
        return 0;
    }

private:
    int m_fds[3] = {-1, -1, -1};
};

struct SpawnRequest {
    std::u16string applicationName;  // empty: none
    bool hasApplicationName = false;
    std::u16string commandLine;
    DWORD creationFlags = 0;
    const void* environment = nullptr;
    std::u16string currentDirectory;
    bool hasCurrentDirectory = false;
    bool useStdHandles = false;
    HANDLE stdHandles[3] = {nullptr, nullptr, nullptr};
};

class SpawnResources {
public:
    SpawnResources() noexcept = default;
    ~SpawnResources()
    {
        if (m_haveActions) posix_spawn_file_actions_destroy(&actions);
        if (m_haveAttributes) posix_spawnattr_destroy(&attributes);
    }
    SpawnResources(const SpawnResources&) = delete;
    SpawnResources& operator=(const SpawnResources&) = delete;

    int Init() noexcept
    {
        int rc = posix_spawn_file_actions_init(&actions);
        if (rc != 0) return rc;
        m_haveActions = true;
        rc = posix_spawnattr_init(&attributes);
        if (rc != 0) return rc;
        m_haveAttributes = true;
        return 0;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

private:
    bool m_haveActions = false;
    bool m_haveAttributes = false;
};

DWORD SpawnChild(const SpawnRequest& request, PROCESS_INFORMATION* information)
{
    if ((request.creationFlags & ~kSupportedCreationFlags) != 0) return ERROR_NOT_SUPPORTED;
    if (request.commandLine.size() + 1 > kMaxCreateProcessCommandLine) return ERROR_FILENAME_EXCED_RANGE;

    std::vector<std::u16string> arguments;
    if (!SplitWindowsCommandLine(request.commandLine.data(), request.commandLine.size(), &arguments))
        return ERROR_NOT_ENOUGH_MEMORY;
    const std::u16string program =
        request.hasApplicationName ? request.applicationName : (arguments.empty() ? std::u16string() : arguments[0]);
    if (program.empty()) return ERROR_FILE_NOT_FOUND;

    // The program to start: a mapped path, or a bare name for the PATH
    // search.
    std::string executable;
    const bool searchPath = !IsPathName(program);
    if (searchPath) {
        if (!ToUtf8(program.data(), program.size(), &executable)) return ERROR_INVALID_NAME;
    } else {
        MappedPath mapped;
        const DWORD error = MapWindowsPathN(program.data(), program.size(), &mapped);
        if (error != ERROR_SUCCESS) return error;
        if (mapped.isDevice) return ERROR_ACCESS_DENIED;
        executable = mapped.path;
    }

    std::vector<std::string> argvText;
    argvText.push_back(executable);
    for (size_t i = 1; i < arguments.size(); ++i) {
        std::string text;
        if (!ToUtf8(arguments[i].data(), arguments[i].size(), &text)) return ERROR_NO_UNICODE_TRANSLATION;
        argvText.push_back(std::move(text));
    }
    if (request.hasApplicationName && !arguments.empty()) {
        // The command line's own first word is the program's argv[0] only
        // when it names the program; with an application name it is just
        // the first argument, as Windows programs read it.
        std::string first;
        if (!ToUtf8(arguments[0].data(), arguments[0].size(), &first)) return ERROR_NO_UNICODE_TRANSLATION;
        argvText[0] = std::move(first);
    }

    std::vector<std::string> environmentText;
    const bool ownEnvironment = request.environment != nullptr;
    if (ownEnvironment) {
        const DWORD error = ReadEnvironmentBlock(
            request.environment, (request.creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0, &environmentText);
        if (error != ERROR_SUCCESS) return error;
    }

    std::string directory;
    if (request.hasCurrentDirectory) {
        MappedPath mapped;
        const DWORD error = MapWindowsPathN(request.currentDirectory.data(), request.currentDirectory.size(), &mapped);
        if (error != ERROR_SUCCESS) return ERROR_DIRECTORY;
        struct stat facts {};
        if (stat(mapped.path.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode)) return ERROR_DIRECTORY;
        directory = mapped.path;
    }

    StandardStreams streams;
    if (request.useStdHandles) {
        for (int slot = 0; slot < 3; ++slot) {
            const DWORD error = streams.Take(slot, request.stdHandles[slot]);
            if (error != ERROR_SUCCESS) return error;
        }
    }

    SpawnResources spawn;
    int rc = spawn.Init();
    if (rc != 0) return ErrnoToWin32(rc);
    if (request.useStdHandles) {
        rc = streams.AddActions(&spawn.actions);
        if (rc != 0) return ErrnoToWin32(rc);
    }
    // Nothing but the standard streams reaches the child, also descriptors
    // other code of the process opened without close-on-exec.
    rc = posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    if (rc != 0) return ErrnoToWin32(rc);
    if (!directory.empty()) {
        rc = posix_spawn_file_actions_addchdir_np(&spawn.actions, directory.c_str());
        if (rc != 0) return ErrnoToWin32(rc);
    }

    short spawnFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if ((request.creationFlags & DETACHED_PROCESS) != 0) {
        spawnFlags |= POSIX_SPAWN_SETSID;
    } else if ((request.creationFlags & CREATE_NEW_PROCESS_GROUP) != 0) {
        spawnFlags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&spawn.attributes, 0);
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    posix_spawnattr_setflags(&spawn.attributes, spawnFlags);

    std::vector<char*> argv;
    for (std::string& text : argvText) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (ownEnvironment) {
        for (std::string& text : environmentText) envp.push_back(text.data());
        envp.push_back(nullptr);
    }
    char* const* childEnvironment = ownEnvironment ? envp.data() : environ;

    pid_t pid = 0;
    rc = searchPath
             ? posix_spawnp(&pid, executable.c_str(), &spawn.actions, &spawn.attributes, argv.data(), childEnvironment)
             : posix_spawn(&pid, executable.c_str(), &spawn.actions, &spawn.attributes, argv.data(), childEnvironment);
    if (rc != 0) return ErrnoToWin32(rc);

    ProcessObject* object = new (std::nothrow) ProcessObject(pid);
    DWORD error = ERROR_SUCCESS;
    if (!object) error = ERROR_NOT_ENOUGH_MEMORY;
    if (object && !StartReaper(object)) error = ERROR_NOT_ENOUGH_MEMORY;
    if (error != ERROR_SUCCESS) {
        // Without a reaper nothing could ever tell the caller about this
        // child: it goes again at once.
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (object) object->Release();
        return error;
    }
    HANDLE process = CreateHandleForObject(object, PROCESS_ALL_ACCESS);
    HANDLE thread = process ? CreateHandleForObject(object, THREAD_ALL_ACCESS) : nullptr;
    if (!thread) {
        // The reaper collects the child.
        kill(pid, SIGKILL);
        if (process) CloseHandle(process);
        object->Release();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    object->Release();
    information->hProcess = process;
    information->hThread = thread;
    information->dwProcessId = static_cast<DWORD>(pid);
    information->dwThreadId = static_cast<DWORD>(pid);
    return ERROR_SUCCESS;
}

BOOL RunSpawn(const SpawnRequest& request, PROCESS_INFORMATION* information) noexcept
{
    DWORD error;
    try {
        error = SpawnChild(request, information);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        error = ERROR_GEN_FAILURE;
    }
    if (error != ERROR_SUCCESS) {
        *information = PROCESS_INFORMATION{};
        return FailWithError(error);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

bool AnsiOptional(LPCSTR text, std::u16string* out, bool* present)
{
    *present = text != nullptr;
    if (!text) return true;
    return AnsiToUtf16(text, out);
}

}  // namespace

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES /*processAttributes*/,
                    LPSECURITY_ATTRIBUTES /*threadAttributes*/, BOOL /*inheritHandles*/, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation) noexcept
{
    if (!processInformation || !startupInfo || (!applicationName && !commandLine))
        return FailWithError(ERROR_INVALID_PARAMETER);
    *processInformation = PROCESS_INFORMATION{};
    try {
        SpawnRequest request;
        if (applicationName) {
            request.applicationName = applicationName;
            request.hasApplicationName = true;
        }
        if (commandLine) {
            // Measured with a bound, so that an overlong line is refused
            // without being copied.
            size_t n = 0;
            while (commandLine[n] != 0 && n < kMaxCreateProcessCommandLine) ++n;
            if (n >= kMaxCreateProcessCommandLine) return FailWithError(ERROR_FILENAME_EXCED_RANGE);
            request.commandLine.assign(commandLine, n);
        }
        request.creationFlags = creationFlags;
        request.environment = environment;
        if (currentDirectory) {
            request.currentDirectory = currentDirectory;
            request.hasCurrentDirectory = true;
        }
        request.useStdHandles = (startupInfo->dwFlags & STARTF_USESTDHANDLES) != 0;
        request.stdHandles[0] = startupInfo->hStdInput;
        request.stdHandles[1] = startupInfo->hStdOutput;
        request.stdHandles[2] = startupInfo->hStdError;
        return RunSpawn(request, processInformation);
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// The narrow twin converts its texts from the ANSI code page and starts
// through CreateProcessW. Only the length bound of the command line is its
// own: it counts bytes, as the narrow function does. The environment block
// is passed on as it is; CREATE_UNICODE_ENVIRONMENT says which width it has.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation) noexcept
{
    if (!processInformation || !startupInfo || (!applicationName && !commandLine))
        return FailWithError(ERROR_INVALID_PARAMETER);
    if (commandLine && std::strlen(commandLine) >= kMaxCreateProcessCommandLine)
        return FailWithError(ERROR_FILENAME_EXCED_RANGE);
    try {
        std::u16string application;
        std::u16string command;
        std::u16string folder;
        bool hasApplication = false;
        bool hasCommand = false;
        bool hasFolder = false;
        if (!AnsiOptional(applicationName, &application, &hasApplication) ||
            !AnsiOptional(commandLine, &command, &hasCommand) || !AnsiOptional(currentDirectory, &folder, &hasFolder))
            return FailWithError(ERROR_NO_UNICODE_TRANSLATION);
        STARTUPINFOW wide{};
        wide.cb = sizeof(wide);
        wide.dwFlags = startupInfo->dwFlags;
        wide.wShowWindow = startupInfo->wShowWindow;
        wide.hStdInput = startupInfo->hStdInput;
        wide.hStdOutput = startupInfo->hStdOutput;
        wide.hStdError = startupInfo->hStdError;
        return CreateProcessW(hasApplication ? application.c_str() : nullptr, hasCommand ? command.data() : nullptr,
                              processAttributes, threadAttributes, inheritHandles, creationFlags, environment,
                              hasFolder ? folder.c_str() : nullptr, &wide, processInformation);
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) noexcept
{
    if (!exitCode) return FailWithError(ERROR_INVALID_PARAMETER);
    ObjectRef<ProcessObject> object = ReferenceObjectAs<ProcessObject>(process);
    if (!object) return FALSE;
    *exitCode = object->ExitCode();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) noexcept
{
    ObjectRef<ProcessObject> object = ReferenceObjectAs<ProcessObject>(process);
    if (!object) return FALSE;
    if (!object->Signal(SIGTERM, exitCode)) return FailWithError(ERROR_ACCESS_DENIED);
    if (WaitForSingleObject(process, kTerminateGraceMs) != WAIT_OBJECT_0) object->Signal(SIGKILL, exitCode);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

LPWSTR GetEnvironmentStringsW() noexcept
{
    try {
        std::u16string block;
        for (char** entry = environ; entry && *entry; ++entry) {
            if (**entry == 0) continue;
            std::u16string text;
            Utf8ToUtf16(*entry, &text);
            block += text;
            block.push_back(0);
        }
        if (block.empty()) block.push_back(0);
        block.push_back(0);
        auto* copy = static_cast<char16_t*>(std::malloc(block.size() * sizeof(char16_t)));
        if (!copy) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        std::memcpy(copy, block.data(), block.size() * sizeof(char16_t));
        return copy;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

LPSTR GetEnvironmentStringsA() noexcept
{
    LPWSTR wide = GetEnvironmentStringsW();
    if (!wide) return nullptr;
    size_t units = 0;
    while (wide[units] != 0 || wide[units + 1] != 0) ++units;
    units += 2;
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(units), nullptr, 0, "?", nullptr);
    char* block = needed > 0 ? static_cast<char*>(std::malloc(static_cast<size_t>(needed))) : nullptr;
    if (block && WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(units), block, needed, "?", nullptr) != needed) {
        std::free(block);
        block = nullptr;
    }
    FreeEnvironmentStringsW(wide);
    if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

BOOL FreeEnvironmentStringsW(LPWSTR block) noexcept
{
    std::free(block);
    return TRUE;
}

BOOL FreeEnvironmentStringsA(LPSTR block) noexcept
{
    std::free(block);
    return TRUE;
}
