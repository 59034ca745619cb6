#include "viewer/converters/conversion_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <unzip.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

std::string& BaseFolder()
{
    static std::string base;
    return base;
}

ConversionFolderObserver& FolderObserver()
{
    static ConversionFolderObserver observer = nullptr;
    return observer;
}

}  // namespace

void SetConversionBase(const std::string& base) { BaseFolder() = base; }
const std::string& ConversionBase() { return BaseFolder(); }
void SetConversionFolderObserver(ConversionFolderObserver observer) { FolderObserver() = observer; }

std::string MakeConversionFolder(const std::string& base, const char* prefix)
{
    if (base.empty() || !prefix) return {};
    std::string path = base;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    path += '/';
    path += prefix;
    path += std::to_string(static_cast<int64_t>(std::time(nullptr)));
    path += "_XXXXXX";
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    // mkdtemp makes the folder 0700 with a name no one else holds.
    if (!mkdtemp(buffer.data())) return {};
    std::string made(buffer.data());
    if (FolderObserver()) FolderObserver()(made);
    return made;
}

std::string MakeConversionFolder(const char* prefix) { return MakeConversionFolder(ConversionBase(), prefix); }

namespace {

// minizip's file functions over the IFile; 64-bit positions are refused
// beyond what the IFile's 32-bit positions reach.
voidpf ZCALLBACK ZipOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK ZipRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    if (size > UINT32_MAX) size = UINT32_MAX;
    return static_cast<IFile*>(stream)->Read(buffer, 1, static_cast<uint32_t>(size));
}

uLong ZCALLBACK ZipWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK ZipTell(voidpf, voidpf stream)
{
    const int32_t position = static_cast<IFile*>(stream)->Tell();
    return position < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(position);
}

long ZCALLBACK ZipSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    if (offset > INT32_MAX) return -1;
    int whence;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        whence = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        whence = 1;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        whence = 2;
        break;
    default:
        return -1;
    }
    return static_cast<IFile*>(stream)->Seek(static_cast<int32_t>(offset), whence) == 0 ? 0 : -1;
}

int ZCALLBACK ZipClose(voidpf, voidpf) { return 0; }
int ZCALLBACK ZipError(voidpf, voidpf stream) { return static_cast<IFile*>(stream)->GetError() ? 1 : 0; }

// The entry's name as relative parts, or false when it must not be written.
bool SplitEntryName(const std::string& name, std::vector<std::string>& parts)
{
    parts.clear();
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
    std::string part;
    auto flush = [&]() {
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
        return true;
    };
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!flush()) return false;
        } else if (c == '\0') {
            return false;
        } else {
            part += c;
        }
    }
    return flush();
}

// Makes each folder of `parts` (all but the last when `lastIsFile`) below
// `folder`, refusing anything in the way that is not a real folder.
bool MakeFolders(const std::string& folder, const std::vector<std::string>& parts, size_t count)
{
    std::string path = folder;
    for (size_t i = 0; i < count; ++i) {
        path += '/';
        path += parts[i];
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        if (mkdir(path.c_str(), 0700) != 0) return false;
    }
    return true;
}

// Writes the current entry to `path`, replacing a regular file there; the
// bytes written count against `budget`.
bool WriteEntry(unzFile zip, const std::string& path, uint64_t& written)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return false;  // a folder or a link in the way
        if (unlink(path.c_str()) != 0) return false;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    std::vector<char> buffer(65536);
    while (ok) {
        const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        written += static_cast<uint64_t>(n);
        if (written > kMaxPackageBytes) {
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(fd, buffer.data() + done, static_cast<size_t>(n - done));
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
    }
    if (fd >= 0) close(fd);
    // A CRC mismatch shows here; the bytes already written stay, as a
    // damaged entry is still worth showing.
    if (unzCloseCurrentFile(zip) != UNZ_OK && ok) ok = written <= kMaxPackageBytes;
    return ok;
}

// The file gets the entry's stored time (a local date and time).
void SetEntryTime(const std::string& path, const unz_file_info64& info)
{
    std::tm date{};
    date.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
    date.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
    date.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
    date.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
    date.tm_min = static_cast<int>(info.tmu_date.tm_min);
    date.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
    date.tm_isdst = -1;
    const time_t when = std::mktime(&date);
    if (when == static_cast<time_t>(-1)) return;
    const timeval times[2] = {{when, 0}, {when, 0}};
    utimes(path.c_str(), times);
}

// Unix link entries carry S_IFLNK in the high half of the external
// attributes when made on a Unix host.
bool IsLinkEntry(const unz_file_info64& info)
{
    const int host = static_cast<int>(info.version >> 8);
    return host == 3 && S_ISLNK(static_cast<mode_t>(info.external_fa >> 16));
}

}  // namespace

int ExtractPackage(const std::string& folder, IFile* file)
{
    if (!file || folder.empty()) return -1;
    if (file->Seek(0, 0) != 0) return -1;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = ZipOpen;
    functions.zread_file = ZipRead;
    functions.zwrite_file = ZipWrite;
    functions.ztell64_file = ZipTell;
    functions.zseek64_file = ZipSeek;
    functions.zclose_file = ZipClose;
    functions.zerror_file = ZipError;
    functions.opaque = file;
    unzFile zip = unzOpen2_64("package", &functions);
    if (!zip) return -1;
    // A directory that says it holds too many entries is refused before
    // anything is written; the count below still holds one that lies.
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry > kMaxPackageEntries) {
        unzClose(zip);
        return -1;
    }

    int result = 0;
    uint64_t entries = 0;
    uint64_t written = 0;
    std::vector<std::string> parts;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        if (++entries > kMaxPackageEntries) {
            result = -1;
            break;
        }
        unz_file_info64 info{};
        char name[4096];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename >= sizeof name) {
            result = -1;
            break;
        }
        name[info.size_filename] = '\0';
        const std::string entry(name, info.size_filename);
        if (!SplitEntryName(entry, parts) || IsLinkEntry(info)) {
            result = -1;
            break;
        }
        const bool isFolder = entry.back() == '/' || entry.back() == '\\';
        if (parts.empty()) continue;  // names like "./": nothing to make
        if (!MakeFolders(folder, parts, isFolder ? parts.size() : parts.size() - 1)) {
            result = -1;
            break;
        }
        if (isFolder) continue;
        std::string path = folder;
        for (const std::string& part : parts) path += '/' + part;
        if (!WriteEntry(zip, path, written)) {
            result = -1;
            break;
        }
        SetEntryTime(path, info);
    }
    unzClose(zip);
    return result;
}
