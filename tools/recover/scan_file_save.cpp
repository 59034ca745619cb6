/*
 * Puts a scan file in place by writing it under a temporary name in the target folder and renaming
 * it at the end. Begin, Write and Commit run in that order and share the open folder descriptor,
 * where -1 means nothing is under way. Each answers an empty string on success; a failed Write
 * goes through Abandon, so a Commit after it refuses.
 */
#include "tools/recover/scan_file_save.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/drives/computer_lookups.h"
#include "tools/recover/recovery_road.h"

std::string ScanSaveRefusal(const std::string& source, const std::string& path)
{
    std::string why;
    if (!FileLiesOnSource(source.c_str(), path.c_str(), &why)) return std::string();
    return "--save-scn " + path + " lies on SOURCE (" + why + ")";
}

ScanFileSave::~ScanFileSave() { Abandon(); }

std::string ScanFileSave::Begin(const std::string& path)
{
    Abandon();
    const size_t slash = path.rfind('/');
    // "a.scn" gives ".", "/a.scn" gives "/" and "/x/a.scn" gives "/x"; a path ending in a slash
    // leaves no name and is refused below.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    m_name = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat st {};
    // stat follows a link, so a link to a folder is refused here, while the lstat check below lets
    // other links pass: the rename replaces the link itself.
    if (m_name.empty() || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return std::strerror(EISDIR);
    // Only a file is replaced: a device node or a pipe of that name would
    // lose its entry, and what it leads to would not get the scan.
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return "not a regular file";
    m_folder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) return std::strerror(errno);
    // Opening with O_PATH does not test write permission, so it is asked for here, for the
    // effective user.
    if (faccessat(m_folder, ".", W_OK, AT_EACCESS) != 0) {
        const int why = errno;
        Abandon();
        return std::strerror(why);
    }
    // The engine names the folder by its descriptor: any bytes reach it.
    const std::u16string engineFolder = RoadText("/proc/self/fd/" + std::to_string(m_folder));
    const uint32_t error = m_file.Begin(nullptr, engineFolder.c_str());
    if (error != 0) {
        Abandon();
        return "a new file cannot be made in its folder (error " + std::to_string(error) + ")";
    }
    return std::string();
}

std::string ScanFileSave::Write(IRInterface* scanObject)
{
    if (m_folder < 0) return "no file was made for it";
    const uint32_t status = m_file.Write(scanObject);
    if (status == 0) return std::string();
    Abandon();
    char code[32];
    std::snprintf(code, sizeof code, "status 0x%08X", status);
    return code;
}

std::string ScanFileSave::Commit(const std::atomic<bool>* stop)
{
    if (m_folder < 0 || m_file.TemporaryName() == nullptr) return "no file was written for it";
    if (stop != nullptr && stop->load()) {
        Abandon();
        return "interrupted";
    }
    const char16_t* temporary = m_file.TemporaryName();
    uint32_t units = 0;
    while (temporary != nullptr && temporary[units] != 0) ++units;
    const std::string name = temporary != nullptr ? Utf8(temporary, units) : std::string();
    // Both names are resolved in the folder Begin opened, so a folder moved meanwhile still gets
    // its file.
    if (name.empty() || renameat(m_folder, name.c_str(), m_folder, m_name.c_str()) != 0) {
        const int why = errno;
        Abandon();
        return std::strerror(why);
    }
    // Renamed: the file is the path's now, and is kept.
    m_file.Forget();
    Abandon();
    return std::string();
}

void ScanFileSave::Abandon()
{
    // This comes before the close, since the /proc/self/fd path given to m_file leads to the
    // folder only while the descriptor is open.
    m_file.Abandon();
    if (m_folder >= 0) close(m_folder);
    m_folder = -1;
}
