#include "gui/vfs/target_file_kinds.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QObject>

#include "gui/app/gui_helpers.h"
#include "gui/app/path_parts.h"
#include "gui/app/shell_folders.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_names.h"
#include "gui/vfs/path_string_helpers.h"
#include "gui/vfs/program_settings.h"

namespace {

struct KindRow {
    int kind;
    const char* openTitle;
    const char* saveTitle;
    const char* openExtension;
    const char* saveExtension;
    const char* openSettingsName;
    const char* saveSettingsName;
    bool localOnly;
    bool isFolder;
    const char* description;
};

// Titles and filter descriptions are translated in the context "QObject".
const KindRow kKinds[] = {
    {1, "", "", "", "", "recover", "recover", false, true, nullptr},
    {2, QT_TRANSLATE_NOOP("QObject", "Open System Snap Shot File"),
     QT_TRANSLATE_NOOP("QObject", "Save System Snap Shot File"), "fss", "fss", "snapshot", "snapshot", false, false,
     QT_TRANSLATE_NOOP("QObject", "System snap shot files")},
    {3, QT_TRANSLATE_NOOP("QObject", "Open Log File"), QT_TRANSLATE_NOOP("QObject", "Save Log File"), "log", "log",
     "program_log", "program_log", true, false, QT_TRANSLATE_NOOP("QObject", "Log files")},
    {4, QT_TRANSLATE_NOOP("QObject", "Open Log File"), QT_TRANSLATE_NOOP("QObject", "Save Log File"), "log", "log",
     "user_log", "user_log", false, false, QT_TRANSLATE_NOOP("QObject", "Log files")},
    {5, QT_TRANSLATE_NOOP("QObject", "Open Forensic Data Collection Audit Log File"),
     QT_TRANSLATE_NOOP("QObject", "Save Forensic Data Collection Audit Log File"), "log", "log", "forensic_log",
     "forensic_log", false, false, QT_TRANSLATE_NOOP("QObject", "Forensic Data Collection Audit Log")},
    {6, QT_TRANSLATE_NOOP("QObject", "Open Scan Information File"),
     QT_TRANSLATE_NOOP("QObject", "Save Scan Information File"), "scn", "scn", "scan_information", "scan_information",
     false, false, QT_TRANSLATE_NOOP("QObject", "Scan information files")},
    {7, QT_TRANSLATE_NOOP("QObject", "Open System Information File"),
     QT_TRANSLATE_NOOP("QObject", "Save System Information File"), "scn", "scn", "system_information",
     "system_information", false, false, QT_TRANSLATE_NOOP("QObject", "System information files")},
    {8, QT_TRANSLATE_NOOP("QObject", "Open Image File"), QT_TRANSLATE_NOOP("QObject", "Save Image File"), "dsk", "dsk",
     "image_file", "image_file", false, false, nullptr},
    {9, QT_TRANSLATE_NOOP("QObject", "Open Image File"), QT_TRANSLATE_NOOP("QObject", "Save Image File"), "ksm", "ksm",
     "image_file", "image_file", false, false, nullptr},
    {10, QT_TRANSLATE_NOOP("QObject", "Open File Type Definition File"),
     QT_TRANSLATE_NOOP("QObject", "Save File Type Definition File"), "xml", "xml", "file_signature_defs",
     "file_signature_defs", false, false, QT_TRANSLATE_NOOP("QObject", "File Type Definition File")},
    {11, QT_TRANSLATE_NOOP("QObject", "Open Block RAID Layout Preset File"),
     QT_TRANSLATE_NOOP("QObject", "Save Block RAID Layout Preset File"), "xml", "xml", "raid_layouts_file",
     "raid_layouts_file", true, false, QT_TRANSLATE_NOOP("QObject", "Block RAID layout preset files")},
    {12, QT_TRANSLATE_NOOP("QObject", "Open as Binary File"), QT_TRANSLATE_NOOP("QObject", "Save as Binary File"),
     "bin", "bin", "hexview_binary_file", "hexview_binary_file", false, false, nullptr},
    {13, QT_TRANSLATE_NOOP("QObject", "Open as Binary File"), QT_TRANSLATE_NOOP("QObject", "Save as Hexadecimal File"),
     "bin", "txt", "hexview_binary_file", "hexview_hex_file", false, false, nullptr},
    {14, "", "", "", "", "hexview_templates_dir", "hexview_templates_dir", true, true, nullptr},
    {15, QT_TRANSLATE_NOOP("QObject", "Open Bad Sector File"), QT_TRANSLATE_NOOP("QObject", "Save Bad Sector File"),
     "txt", "txt", "bad_sectors_file", "bad_sectors_file", false, false,
     QT_TRANSLATE_NOOP("QObject", "Bad sector files")},
    {16, QT_TRANSLATE_NOOP("QObject", "Open File Names"), QT_TRANSLATE_NOOP("QObject", "Save File Names"), "txt", "txt",
     "filenames_list_file", "filenames_list_file", false, false, QT_TRANSLATE_NOOP("QObject", "Files list files")},
};

QString qtr(const char* text) { return QObject::tr(text); }

// The filter entry of the kinds whose entry differs by direction.
void addDirectionalEntry(int kind, bool forOpen, TargetFileFilterBuilder& builder)
{
    if (kind == 8 || kind == 9) {
        if (forOpen) {
            builder.addEntry(qtr(QT_TRANSLATE_NOOP("QObject", "Image files")), QStringLiteral("dsk"));
            for (const char* extension : {"ksm", "arc", "bin", "fss", "dat", "dfs", "hex", "img"})
                builder.addExtension(QString::fromLatin1(extension));
        } else if (kind == 8) {
            builder.addEntry(qtr(QT_TRANSLATE_NOOP("QObject", "Byte to byte image files")), QStringLiteral("dsk"));
        } else {
            builder.addEntry(qtr(QT_TRANSLATE_NOOP("QObject", "Compressed image files")), QStringLiteral("ksm"));
        }
    } else if (kind == 12 || kind == 13) {
        if (forOpen) {
            builder.addEntry(qtr(QT_TRANSLATE_NOOP("QObject", "Binary Files")), QStringLiteral("bin"));
            builder.addExtension(QStringLiteral("dsk"));
        } else if (kind == 12) {
            builder.addEntry(qtr(QT_TRANSLATE_NOOP("QObject", "Binary Files")), QStringLiteral("bin"));
        } else {
            builder.addEntry(qtr(QT_TRANSLATE_NOOP("QObject", "Hexadecimal files")), QStringLiteral("txt"));
        }
    }
}

// Folder, file name and extension of a target path as the kinds split it;
// the root "/" of a POSIX path stays in front of its folder.
struct TargetPathParts {
    QString folder;
    QString fileName;
    QString extension;
};

TargetPathParts splitTargetPath(const QString& path)
{
    CPathParts parts(path, false, false, QLatin1Char('/'));
    TargetPathParts result{parts.directory(), parts.fileName(), parts.extension()};
    if (path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1String("//")) &&
        !result.folder.startsWith(QLatin1Char('/')))
        result.folder.prepend(QLatin1Char('/'));
    if (endsWithSeparator(path)) {
        result.fileName.clear();
        result.extension.clear();
        result.folder = path.left(path.size() - 1);
        if (result.folder.isEmpty()) result.folder = QStringLiteral("/");
    }
    return result;
}

QString ogui(const char* text) { return QCoreApplication::translate("ogui", text); }

}  // namespace

// ---- filters ----------------------------------------------------------------

TargetFileFilterBuilder::TargetFileFilterBuilder(int mode) : m_addAllFiles(mode == 1) {}

TargetFileFilterBuilder::TargetFileFilterBuilder(int mode, const QString& description, const QString& extension)
    : m_addAllFiles(mode == 1)
{
    addEntry(description, extension);
}

TargetFileFilterBuilder::TargetFileFilterBuilder(int mode, const char* description, const char* extension)
    : m_addAllFiles(mode == 1)
{
    addEntry(description, extension);
}

void TargetFileFilterBuilder::closeEntry()
{
    if (m_description.isEmpty() && m_patterns.isEmpty()) return;
    if (!m_result.isEmpty()) m_result += QStringLiteral(";;");
    if (!m_description.isEmpty()) {
        m_result += m_description;
        if (!m_patterns.isEmpty()) {
            m_result += QStringLiteral(" (") + m_patterns + QLatin1Char(')');
        } else {
            m_result += QStringLiteral(" (*.*)");
            m_addAllFiles = false;
        }
    } else {
        m_result += m_patterns;
    }
    m_description.clear();
    m_patterns.clear();
}

void TargetFileFilterBuilder::addEntry(const QString& description, const QString& extension)
{
    closeEntry();
    m_description = description;
    if (!extension.isEmpty()) addExtension(extension);
}

void TargetFileFilterBuilder::addEntry(const char* description, const char* extension)
{
    closeEntry();
    if (description != nullptr && description[0] != '\0') m_description = QString::fromUtf8(description);
    if (extension != nullptr) addExtension(QString::fromUtf8(extension));
}

void TargetFileFilterBuilder::addExtension(const QString& extension)
{
    if (extension.isEmpty()) return;
    if (!m_patterns.isEmpty()) m_patterns += QLatin1Char(' ');
    m_patterns += QStringLiteral("*.") + extension;
}

QString TargetFileFilterBuilder::filter()
{
    closeEntry();
    QString text = m_result;
    if (m_addAllFiles) {
        if (!text.isEmpty()) text += QStringLiteral(";;");
        text += ogui("All files") + QStringLiteral(" (*.*)");
    }
    return text;
}

// ---- kinds ------------------------------------------------------------------

bool describeTargetFileKind(int kind, bool forOpen, TargetFileKind& out)
{
    if (kind < 1 || kind > 16) return false;
    const KindRow& row = kKinds[kind - 1];
    TargetFileKind descriptor;
    descriptor.kind = kind;
    const char* title = forOpen ? row.openTitle : row.saveTitle;
    if (title[0] != '\0') descriptor.title = qtr(title);
    descriptor.extension = QString::fromLatin1(forOpen ? row.openExtension : row.saveExtension);
    descriptor.settingsName = QString::fromLatin1(forOpen ? row.openSettingsName : row.saveSettingsName);
    descriptor.localOnly = row.localOnly;
    descriptor.isFolder = row.isFolder;
    TargetFileFilterBuilder builder(1);
    if (row.description != nullptr) {
        builder.addEntry(qtr(row.description), descriptor.extension);
    } else {
        addDirectionalEntry(kind, forOpen, builder);
    }
    descriptor.filter = builder.filter();
    out = descriptor;
    return true;
}

bool describeTargetFileKindForSave(int kind, TargetFileKind& out) { return describeTargetFileKind(kind, false, out); }

// ---- names ------------------------------------------------------------------

QString joinTargetPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty()) return name;
    if (name.isEmpty()) return folder;
    if (folder.endsWith(QLatin1Char('/'))) return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString makeUniqueTargetFileName(const ProviderPtr& provider, const QString& path, const QString& extension)
{
    if (provider.isNull()) return path;
    QString p = path.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.isEmpty() && provider->isLocal()) p = settingsFolderPath() + QLatin1Char('/');
    TargetPathParts parts = splitTargetPath(p);
    if (parts.fileName.isEmpty()) {
        p = joinTargetPath(parts.folder, QStringLiteral("Noname"));
        if (!extension.isEmpty()) p += QLatin1Char('.') + extension;
    } else if (!extension.isEmpty() && parts.extension.isEmpty()) {
        p += QLatin1Char('.') + extension;
    }
    parts = splitTargetPath(p);
    const qsizetype numberAt = parts.extension.isEmpty() ? p.size() : p.size() - parts.extension.size() - 1;
    auto numbered = [&](int n) {
        QString candidate = p;
        candidate.insert(numberAt, QStringLiteral("_%1").arg(n));
        return candidate;
    };
    QString candidate = p;
    for (int n = 1; n <= 1000; ++n) {
        if (!provider->exists(provider->toNativeSeparators(candidate), nullptr)) return candidate;
        candidate = numbered(n);
    }
    return candidate;
}

// ---- places -----------------------------------------------------------------

namespace path {

std::shared_ptr<PathDirector> PathDirector::shared()
{
    static std::shared_ptr<PathDirector> director(new PathDirector());
    return director;
}

VirtualPathPtr PathDirector::lastTargetPath(int kind)
{
    return settings::ProgramSettings::shared()->lastPath(kind, QString());
}

void PathDirector::setLastTargetPath(int kind, const VirtualPathPtr& place)
{
    settings::ProgramSettings::shared()->setLastPath(kind, place);
}

VirtualPathPtr PathDirector::defaultTargetPath(int kind, int driveIndex)
{
    QString name;
    driveDisplayName(CDriveHandle(driveIndex), name);
    name.remove(QLatin1Char(':'));
    name = name.trimmed();
    // A drive published under a path (a device node, an image file) gives
    // the file name of that path: its folders would come back as '$'s.
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) name = name.mid(slash + 1).trimmed();
    if (!name.isEmpty()) makeValidFileName(name, true, false);
    if (name.isEmpty()) name = QStringLiteral("Noname");
    TargetFileKind descriptor;
    describeTargetFileKindForSave(kind, descriptor);
    if (!descriptor.extension.isEmpty()) {
        if (!name.endsWith(QLatin1Char('.'))) name += QLatin1Char('.');
        name += descriptor.extension;
    }
    VirtualPathPtr last = lastTargetPath(kind);
    if (!last) return VirtualPath::make(joinTargetPath(settingsFolderPath(), name));
    return VirtualPath::make(last->provider(), joinTargetPath(splitTargetPath(last->path()).folder, name));
}

bool PathDirector::ensureTargetFolderExists(QWidget* parent, const VirtualPathPtr& folder, const QString& caption,
                                            bool& answered, unsigned attributes)
{
    if (!folder || folder->provider().isNull()) return false;
    if (folder->exists()) {
        answered = true;
        return true;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::Cancel;
    if (answered) buttons |= QMessageBox::No;
    const QString where = folder->path();
    const QMessageBox::StandardButton answer =
        QMessageBox::warning(parent, caption, ogui("%1 folder doesn't exist. Would you like to create it?").arg(where),
                             buttons, QMessageBox::Yes);
    if (answer == QMessageBox::Yes) {
        QString error;
        VfsItemInfo info;
        info.mask = kVfsItemAttributes;
        info.attributes = attributes;
        if (folder->provider()->makePath(where, error, attributes != 0 ? &info : nullptr)) {
            answered = true;
            return true;
        }
        QMessageBox::critical(parent, caption, ogui("Failed to create folder\n%1").arg(where), QMessageBox::Ok);
        answered = false;
        return false;
    }
    answered = answer == QMessageBox::No;
    return false;
}

}  // namespace path

VirtualPathPtr lastTargetPath(int kind) { return path::PathDirector::shared()->lastTargetPath(kind); }

void setLastTargetPath(int kind, const VirtualPathPtr& place)
{
    path::PathDirector::shared()->setLastTargetPath(kind, place);
}

VirtualPathPtr defaultTargetPath(int kind, int driveIndex)
{
    return path::PathDirector::shared()->defaultTargetPath(kind, driveIndex);
}

bool ensureTargetFolderExists(QWidget* parent, const VirtualPathPtr& folder, const QString& caption, bool& answered,
                              unsigned attributes)
{
    return path::PathDirector::shared()->ensureTargetFolderExists(parent, folder, caption, answered, attributes);
}
