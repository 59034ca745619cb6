// settings::ProgramSettings: the one shared access to "settings.ini" (INI
// format, in the application-data folder; never Qt's default location): plain
// keys and the remembered places of the target-file kinds.
//
// For a kind whose settings name is N:
//   path.N.providerId / path.N.providerPath            the place a path edit holds
//   last_path.N.providerId / last_path.N.providerPath  the last place used
//   last_path.N.<provider id>                          the last path used in that provider
// A kind without a descriptor reads and writes nothing.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

#include "gui/vfs/virtual_path.h"

namespace settings {

class ProgramSettings {
public:
    static std::shared_ptr<ProgramSettings> shared();

    QString value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);

    // The remembered place of the kind; null when none is remembered or no
    // provider of the engine's computers has its id.
    VirtualPathPtr path(int kind) const;
    void setPath(int kind, const VirtualPathPtr& place);

    // With an empty provider id the last place of any provider.
    VirtualPathPtr lastPath(int kind, const QString& providerId) const;
    void setLastPath(int kind, const VirtualPathPtr& place);
    bool readLastPath(int kind, QString& providerId, QString& path) const;
    void writeLastPath(int kind, const QString& providerId, const QString& path);

    QSettings& store() const { return *m_settings; }

private:
    ProgramSettings();

    std::shared_ptr<QSettings> m_settings;
};

}  // namespace settings
