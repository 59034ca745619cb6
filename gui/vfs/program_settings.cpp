#include "gui/vfs/program_settings.h"

#include <QDir>
#include <QFileInfo>

#include "gui/app/shell_folders.h"
#include "gui/vfs/target_file_kinds.h"

namespace settings {

namespace {

bool settingsName(int kind, QString& name)
{
    TargetFileKind descriptor;
    if (!describeTargetFileKindForSave(kind, descriptor)) return false;
    name = descriptor.settingsName;
    return true;
}

QString key(const char* prefix, const QString& name, const QString& leaf)
{
    return QString::fromLatin1(prefix) + name + QLatin1Char('.') + leaf;
}

VirtualPathPtr placeOf(const QString& providerId, const QString& path)
{
    if (path.isEmpty()) return VirtualPathPtr();
    return VirtualPath::fromProviderId(providerId, path);
}

}  // namespace

std::shared_ptr<ProgramSettings> ProgramSettings::shared()
{
    static std::shared_ptr<ProgramSettings> instance(new ProgramSettings());
    return instance;
}

ProgramSettings::ProgramSettings()
{
    const QString file = settingsFilePath();
    const QFileInfo info(file);
    if (!info.absoluteDir().exists()) QDir().mkpath(info.absolutePath());
    m_settings = std::make_shared<QSettings>(file, QSettings::IniFormat);
}

QString ProgramSettings::value(const QString& name) const { return m_settings->value(name, QVariant()).toString(); }

void ProgramSettings::setValue(const QString& name, const QVariant& value) { m_settings->setValue(name, value); }

VirtualPathPtr ProgramSettings::path(int kind) const
{
    QString name;
    if (!settingsName(kind, name)) return VirtualPathPtr();
    const QString providerId = value(key("path.", name, QStringLiteral("providerId")));
    return placeOf(providerId, value(key("path.", name, QStringLiteral("providerPath"))));
}

void ProgramSettings::setPath(int kind, const VirtualPathPtr& place)
{
    if (!place || place->provider().isNull()) return;
    QString name;
    if (!settingsName(kind, name)) return;
    setValue(key("path.", name, QStringLiteral("providerId")), place->provider()->id());
    setValue(key("path.", name, QStringLiteral("providerPath")), QString(place->path()));
}

bool ProgramSettings::readLastPath(int kind, QString& providerId, QString& path) const
{
    QString name;
    if (!settingsName(kind, name)) return false;
    if (providerId.isEmpty()) {
        providerId = value(key("last_path.", name, QStringLiteral("providerId")));
        path = value(key("last_path.", name, QStringLiteral("providerPath")));
    } else {
        path = value(key("last_path.", name, providerId));
    }
    return true;
}

VirtualPathPtr ProgramSettings::lastPath(int kind, const QString& providerId) const
{
    QString id = providerId;
    QString path;
    if (!readLastPath(kind, id, path)) return VirtualPathPtr();
    return placeOf(id, path);
}

void ProgramSettings::writeLastPath(int kind, const QString& providerId, const QString& path)
{
    QString name;
    if (!settingsName(kind, name)) return;
    setValue(key("last_path.", name, QStringLiteral("providerId")), providerId);
    setValue(key("last_path.", name, QStringLiteral("providerPath")), path);
    setValue(key("last_path.", name, providerId), path);
}

void ProgramSettings::setLastPath(int kind, const VirtualPathPtr& place)
{
    if (!place || place->provider().isNull()) return;
    writeLastPath(kind, place->provider()->id(), place->path());
}

}  // namespace settings
