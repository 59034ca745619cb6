#include "viewer/app/conversion_folder.h"

#include <atomic>
#include <cstring>

#include "platform/frame/private_folder_api.h"

char ConversionResultPath[kConversionResultPathSize];

namespace {

constexpr size_t kRecordSize = 520;
constexpr char kBasePrefix[] = "quillview-";

// The base and the recorded child's name, ready for a signal handler.
char g_base[kRecordSize];
char g_childName[256];
char g_folder[kRecordSize];
// 0: nothing recorded; 1: recorded; 2: being deleted.
std::atomic<int> g_state{0};

// The base path into g_base; false when it does not fit.
bool BasePath(std::string* base)
{
    char path[kRecordSize];
    if (!PrivateTempFolderPath(kBasePrefix, path, sizeof path)) return false;
    *base = path;
    return true;
}

// The name of path when path is "<base>/<name>" with one component.
const char* ChildName(const char* path, const std::string& base) noexcept
{
    const size_t baseLength = base.size();
    if (std::strncmp(path, base.c_str(), baseLength) != 0 || path[baseLength] != '/') return nullptr;
    const char* name = path + baseLength + 1;
    if (name[0] == '\0' || std::strchr(name, '/') != nullptr) return nullptr;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return nullptr;
    return name;
}

}  // namespace

void SetConversionResultPath(const char* result) noexcept
{
    if (result == nullptr) {
        ConversionResultPath[0] = '\0';
        return;
    }
    const size_t length = strnlen(result, kConversionResultPathSize - 1);
    std::memcpy(ConversionResultPath, result, length);
    ConversionResultPath[length] = '\0';
}

bool OpenConversionBase(std::string* base)
{
    std::string path;
    if (!BasePath(&path) || !EnsurePrivateFolder(path.c_str())) return false;
    if (base != nullptr) *base = path;
    return true;
}

bool RecordConversionFolder(const char* folder) noexcept
{
    std::string base;
    if (folder == nullptr || !BasePath(&base)) return false;
    const size_t length = strnlen(folder, kRecordSize);
    if (length >= kRecordSize) return false;
    const char* name = ChildName(folder, base);
    if (name == nullptr || std::strlen(name) >= sizeof g_childName) return false;
    // Not while a deletion reads the buffers.
    int state = g_state.load();
    do {
        if (state == 2) return false;
    } while (!g_state.compare_exchange_weak(state, 2));
    std::memcpy(g_base, base.c_str(), base.size() + 1);
    std::memcpy(g_childName, name, std::strlen(name) + 1);
    std::memcpy(g_folder, folder, length + 1);
    g_state.store(1);
    return true;
}

const char* RecordedConversionFolder() noexcept { return g_state.load() == 1 ? g_folder : ""; }

void DeleteConversionFolder() noexcept
{
    // One caller takes the record; a second crashing thread finds none.
    int expected = 1;
    if (!g_state.compare_exchange_strong(expected, 2)) return;
    RemoveChildFolderTree(g_base, g_childName);
    g_folder[0] = '\0';
    g_state.store(0);
}

void ClearConversionResult() noexcept
{
    ConversionResultPath[0] = '\0';
    int expected = 1;
    if (g_state.compare_exchange_strong(expected, 2)) {
        g_folder[0] = '\0';
        g_state.store(0);
    }
}
