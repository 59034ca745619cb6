/*
 * Gives the provider interface its shared defaults: path spelling, operating system path
 * conversion through the engine, and refusals for network logon. Inside the program paths use '/';
 * m_separator, which derived classes may change, decides whether the two separator functions do
 * anything. The conversions reach the engine through the virtual vfs().
 */
#include "gui/vfs/file_data_provider.h"

#include <vector>

namespace vfs {

namespace {

// Buffer size of the engine's path conversions.
constexpr uint32_t kOsPathUnits = 1024;

std::u16string wide(const QString& text) { return text.toStdU16String(); }

}  // namespace

// The QObject parent stays null because the reference count decides the lifetime, and a Qt parent
// would delete its children by itself.
CFileDataProvider::CFileDataProvider(QObject* /*parent*/, const QString& name, int computerId)
    : QObject(nullptr), m_name(name), m_computerId(computerId)
{
}

CFileDataProvider::~CFileDataProvider() = default;

void CFileDataProvider::setCurrentPath(const QString& path, bool isFolder)
{
    m_currentItem.setPath(fromNativeSeparators(path), isFolder);
}

QString CFileDataProvider::toNativeSeparators(const QString& path) const
{
    if (m_separator == QLatin1Char('/')) return path;
    QString result = path;
    result.replace(QLatin1Char('/'), m_separator);
    return result;
}

// Two leading backslashes stay, so a share path can still be told from a rooted one:
// "\\srv\share\a" becomes "\\srv/share/a".
QString CFileDataProvider::fromNativeSeparators(const QString& path) const
{
    if (m_separator == QLatin1Char('/')) return path;
    QString result = path;
    const qsizetype keep = result.startsWith(QLatin1String("\\\\")) ? 2 : 0;
    for (qsizetype i = keep; i < result.size(); ++i)
        if (result[i] == QLatin1Char('\\')) result[i] = QLatin1Char('/');
    return result;
}

bool CFileDataProvider::toOsPath(const QString& path, QString& osPath) const
{
    IRVfs* engine = vfs();
    if (engine == nullptr) return false;
    // The extra unit lets the code end the text itself, even when the engine fills all 1024 units.
    std::vector<char16_t> buffer(kOsPathUnits + 1, 0);
    if (!engine->VfsToOsPath(wide(path).c_str(), buffer.data(), kOsPathUnits)) return false;
    buffer[kOsPathUnits] = 0;
    osPath = QString::fromUtf16(buffer.data());
    return true;
}

bool CFileDataProvider::fromOsPath(const QString& osPath, QString& path) const
{
    IRVfs* engine = vfs();
    if (engine == nullptr) return false;
    std::vector<char16_t> buffer(kOsPathUnits + 1, 0);
    if (!engine->OsToVfsPath(wide(osPath).c_str(), buffer.data(), kOsPathUnits)) return false;
    buffer[kOsPathUnits] = 0;
    path = QString::fromUtf16(buffer.data());
    return true;
}

// An empty result stands for an empty path as well as for a failed conversion; the two-argument
// form tells them apart.
QString CFileDataProvider::toOsPath(const QString& path) const
{
    QString result;
    if (!path.isEmpty() && !toOsPath(path, result)) result.clear();
    return result;
}

QString CFileDataProvider::fromOsPath(const QString& osPath) const
{
    QString result;
    if (!fromOsPath(osPath, result)) result.clear();
    return result;
}

bool CFileDataProvider::needsNetworkLogon(const QString& /*path*/, QString& /*error*/) { return false; }

bool CFileDataProvider::connectNetworkPath(const QString& /*path*/, const QString& /*user*/,
                                           const QString& /*password*/, QString& /*error*/)
{
    return false;
}

}  // namespace vfs
