#include "gui/vfs/virtual_path.h"

#include "gui/app/file_names.h"
#include "gui/app/path_parts.h"
#include "gui/vfs/irvfs_data_provider.h"

namespace {

QString withSlashes(const QString& path)
{
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

}  // namespace

VirtualPath::VirtualPath(const ProviderPtr& provider, const QString& path)
    : m_provider(provider), m_path(withSlashes(path))
{
}

VirtualPathPtr VirtualPath::make(const ProviderPtr& provider, const QString& path)
{
    return std::make_shared<VirtualPath>(provider, path);
}

VirtualPathPtr VirtualPath::make(const QString& path) { return std::make_shared<VirtualPath>(path); }

VirtualPathPtr VirtualPath::withPath(const QString& path) const { return make(m_provider, path); }

VirtualPathPtr VirtualPath::withExtension(const QString& extension) const
{
    return make(m_provider, replaceExtension(m_path, extension));
}

void VirtualPath::addExtensionIfMissing(const QString& extension)
{
    CPathParts parts(m_path, false, false, QLatin1Char('/'));
    if (parts.extension().isEmpty()) m_path = common::RString(QString(m_path) + QLatin1Char('.') + extension);
}

bool VirtualPath::exists() const
{
    if (m_provider.isNull()) return false;
    return m_provider->exists(m_path, nullptr);
}

bool VirtualPath::equals(const VirtualPathPtr& other) const
{
    if (!other) return false;
    const bool mine = m_provider.isValid();
    const bool theirs = other->m_provider.isValid();
    if (mine != theirs) return false;
    if (mine && m_provider->id() != other->m_provider->id()) return false;
    return QString(m_path) == QString(other->m_path);
}

QString virtualPathString(const VirtualPathPtr& path) { return path ? QString(path->path()) : QString(); }

IRVfs* virtualPathVfs(const VirtualPathPtr& path)
{
    if (!path || path->provider().isNull()) return nullptr;
    return path->provider()->vfs();
}

VirtualPath::VirtualPath(const QString& path)
    : m_provider(vfs::makeEngineProvider(vfs::ComputerRef{vfs::ComputerRef::OsFileSystem, nullptr, -1})),
      m_path(withSlashes(path))
{
}
