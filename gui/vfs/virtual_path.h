// VirtualPath: one place, a data provider together with a path in it.
//
// The path is stored with every "\" turned into "/" (the two leading
// backslashes of a UNC path too). Places are shared as VirtualPathPtr; a
// VirtualPath changes only through addExtensionIfMissing, which its owner
// calls before sharing it, so other threads may read one they were handed.
#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "gui/app/rstring.h"
#include "gui/vfs/file_data_provider.h"

class VirtualPath;
using VirtualPathPtr = std::shared_ptr<VirtualPath>;
using VirtualPathPtrList = QList<VirtualPathPtr>;

class VirtualPath {
public:
    VirtualPath(const ProviderPtr& provider, const QString& path);
    // On a fresh provider of the local computer.
    explicit VirtualPath(const QString& path);

    static VirtualPathPtr make(const ProviderPtr& provider, const QString& path);
    static VirtualPathPtr make(const QString& path);
    // The provider of the engine's computers whose id is exactly `providerId`;
    // null when none has it.
    static VirtualPathPtr fromProviderId(const QString& providerId, const QString& path);

    VirtualPathPtr withPath(const QString& path) const;
    // The path after replaceExtension with the extension.
    VirtualPathPtr withExtension(const QString& extension) const;
    // Appends "." + extension when the path's file name has no extension.
    void addExtensionIfMissing(const QString& extension);

    // The provider's exists; false without a provider.
    bool exists() const;
    // Same provider id and path (both without provider: same path); false
    // for a null other.
    bool equals(const VirtualPathPtr& other) const;

    const ProviderPtr& provider() const { return m_provider; }
    const common::RString& path() const { return m_path; }

private:
    ProviderPtr m_provider;
    common::RString m_path;
};

// The path text; empty for a null pointer.
QString virtualPathString(const VirtualPathPtr& path);
// The engine VFS of the path's provider (no new reference); null when there
// is none.
IRVfs* virtualPathVfs(const VirtualPathPtr& path);
