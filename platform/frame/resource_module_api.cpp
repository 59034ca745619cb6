/*
 * Turns a module, type, id and language into a path in Qt's resource tree and answers lookups from
 * what Qt finds at that path. Loading registers a resource file under a fresh root and returns a
 * heap record of it; the finding, reading and listing functions only build paths below that root.
 * A loaded handle is valid until FreeResourceModule, which unregisters the file and deletes the
 * record.
 */
#include "platform/frame/resource_module_api.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <QString>

#include <algorithm>
#include <atomic>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

struct ResourceModule {
    QString root;      // ":/program" or ":/qm-module-<n>"
    QString mapRoot;   // the registration root of a loaded file
    QString fileName;  // empty for the program module
};

namespace {

// Each registration attempt takes a new number, a failed one too, so loading one file twice gives
// two separate roots.
std::atomic<int> g_nextModule{1};

// Program module, type 6, id 101, language 1033 gives ":/program/6/101/1033". The module must not
// be null; callers test that first.
QString ResourcePath(HRESMODULE module, UINT type, UINT id, uint16_t language)
{
    return module->root + QLatin1Char('/') + QString::number(type) + QLatin1Char('/') + QString::number(id) +
           QLatin1Char('/') + QString::number(language);
}

}  // namespace

HRESMODULE GetProgramResourceModule() noexcept
{
    // One static record, so its address identifies the program module; FreeResourceModule compares
    // against it and refuses to delete it.
    static ResourceModule program{QStringLiteral(":/program"), QString(), QString()};
    return &program;
}

HRESMODULE LoadResourceModuleW(LPCWSTR path) noexcept
{
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const QString fileName = QString::fromUtf16(path);
    // Tested before registering, so that a missing file and an unusable one get different errors.
    if (!QFileInfo(fileName).isFile()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const QString mapRoot = QStringLiteral("/qm-module-") + QString::number(g_nextModule.fetch_add(1));
    if (!QResource::registerResource(fileName, mapRoot)) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    // Registration takes the root without the colon, reading needs it with the colon, so the
    // record keeps both.
    return new ResourceModule{QLatin1Char(':') + mapRoot, mapRoot, fileName};
}

BOOL FreeResourceModule(HRESMODULE module) noexcept
{
    if (module == nullptr || module == GetProgramResourceModule()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Needs the same file name and root as the registration, so it runs before the record goes.
    QResource::unregisterResource(module->fileName, module->mapRoot);
    delete module;
    return TRUE;
}

bool FindResourceExW(HRESMODULE module, UINT type, UINT id, uint16_t language) noexcept
{
    if (module == nullptr) return false;
    return QFileInfo(ResourcePath(module, type, id, language)).isFile();
}

QByteArray LoadResourceBytes(HRESMODULE module, UINT type, UINT id, uint16_t language)
{
    if (module == nullptr) return QByteArray();
    QFile file(ResourcePath(module, type, id, language));
    // An empty resource gives the same result as a missing one; FindResourceExW tells them apart.
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

std::vector<uint16_t> ResourceLanguagesOf(HRESMODULE module, UINT type, UINT id)
{
    std::vector<uint16_t> languages;
    if (module == nullptr) return languages;
    const QDir folder(module->root + QLatin1Char('/') + QString::number(type) + QLatin1Char('/') + QString::number(id));
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        bool ok = false;
        const uint value = name.toUInt(&ok);
        // Names that are no number or exceed 16 bits are skipped.
        if (ok && value <= 0xFFFF) languages.push_back(uint16_t(value));
    }
    // The listing is in text order, where "1033" precedes "9"; this makes it numeric.
    std::sort(languages.begin(), languages.end());
    return languages;
}

QByteArray ResourceModuleRoot(HRESMODULE module) { return module == nullptr ? QByteArray() : module->root.toUtf8(); }
