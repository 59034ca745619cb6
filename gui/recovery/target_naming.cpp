#include "gui/recovery/target_naming.h"

#include "engine/io/path_under_root.h"
#include "engine/runtime/file_name_chars.h"
#include "gui/app/gui_helpers.h"

namespace recovery {

namespace {

// True when the fixing leaves the name as it is, told without it for the
// names nearly every file has: ASCII (one UTF-8 byte a unit), at most 255
// units, and a valid name by the engine's character rules for any file
// system with trailing dots and blanks allowed (the rules the fixing
// applies). Any other name goes through the fixing.
bool staysAsItIs(const QString& name)
{
    const qsizetype count = name.size();
    if (count == 0 || count > 255) return false;
    const char16_t* units = reinterpret_cast<const char16_t*>(name.utf16());
    for (qsizetype i = 0; i < count; ++i)
        if (units[i] >= 128) return false;
    return IsValidFileNameW(0, true, units, int32_t(count));
}

}  // namespace

QString fixTargetName(const QString& name)
{
    if (staysAsItIs(name)) return name;
    QString fixed = name;
    makeValidFileName(fixed, true, true);
    return fixed;
}

QString replaceUndecodable(const QString& plainName, char16_t replacement)
{
    QString name = plainName;
    name.replace(QLatin1Char('?'), QChar(replacement));
    return fixTargetName(name);
}

QString plainFoundName(const QString& rawName, bool broken)
{
    if (!broken) return rawName;
    QString name = rawName;
    name.replace(QChar(0), QLatin1Char('?'));
    return name;
}

CTargetNaming::CTargetNaming(bool restoreFolders) : m_restoreFolders(restoreFolders) {}

void CTargetNaming::setTarget(const ProviderPtr& provider)
{
    m_provider = provider;
    rebuildFolder();
    rebuildPaths();
}

void CTargetNaming::pushFolder(const QString& name)
{
    m_folders.push_back(name);
    rebuildFolder();
    rebuildPaths();
}

void CTargetNaming::popFolder()
{
    if (!m_folders.empty()) m_folders.pop_back();
    rebuildFolder();
    rebuildPaths();
}

void CTargetNaming::clearFolders()
{
    m_folders.clear();
    rebuildFolder();
    rebuildPaths();
}

void CTargetNaming::startFile(const QString& name)
{
    m_sourceName = name;
    m_name = name;
    m_uniqueName = name;
    m_counter = 0;
    rebuildPaths();
}

void CTargetNaming::startFileAt(const QString& name, const QString& fullPath)
{
    m_sourceName = name;
    m_name = name;
    m_uniqueName = name;
    m_counter = 0;
    m_fullPath = fullPath;
}

void CTargetNaming::setName(const QString& name)
{
    m_name = name;
    m_uniqueName = name;
    rebuildPaths();
}

bool CTargetNaming::makeUniqueName(uint64_t itemId)
{
    CWideCharArray unique;
    if (!MakeUniqueTargetName(reinterpret_cast<const char16_t*>(m_sourceName.utf16()),
                              static_cast<uint32_t>(m_sourceName.size()), itemId, m_counter, unique))
        return false;
    m_uniqueName = unique.GetCount() == 0 ? QString()
                                          : QString(reinterpret_cast<const QChar*>(unique.ItemAt(0)),
                                                    static_cast<qsizetype>(unique.GetCount()));
    ++m_counter;
    rebuildPaths();
    return true;
}

namespace {

// A name that adds one component to the folder before it: not empty, not
// "." or "..", without a separator or a NUL (where the engine's text ends).
bool addsOneComponent(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0) return false;
    }
    return true;
}

}  // namespace

bool CTargetNaming::isUnderOutputFolder() const
{
    if (m_outputFolder.isEmpty()) return false;
    // The files of a folder share its check: a name of one component below
    // a folder inside the output folder stays inside it.
    if (m_folderInside == 1 && addsOneComponent(m_name)) return true;
    const QString root = m_provider ? m_provider->toNativeSeparators(m_outputFolder) : m_outputFolder;
    if (m_folderInside < 0) {
        const QString folder = m_provider ? m_provider->toNativeSeparators(m_targetFolder) : m_targetFolder;
        m_folderInside = IsPathUnderRoot(reinterpret_cast<const char16_t*>(root.utf16()),
                                         reinterpret_cast<const char16_t*>(folder.utf16()))
                             ? 1
                             : 0;
    }
    if (m_folderInside == 1 && addsOneComponent(m_name)) return true;
    return IsPathUnderRoot(reinterpret_cast<const char16_t*>(root.utf16()),
                           reinterpret_cast<const char16_t*>(m_fullPath.utf16()));
}

void CTargetNaming::rebuildFolder()
{
    m_folderInside = -1;
    m_outputFolder.clear();
    if (m_provider) m_outputFolder = m_provider->fromNativeSeparators(m_provider->currentItem().folderPath);
    if (!m_outputFolder.isEmpty() && !m_outputFolder.endsWith(QLatin1Char('/')) &&
        !m_outputFolder.endsWith(QLatin1Char('\\')))
        m_outputFolder += QLatin1Char('/');
    m_targetFolder = m_outputFolder;
    if (!m_restoreFolders) return;
    for (const QString& folder : m_folders) {
        m_targetFolder += folder;
        m_targetFolder += QLatin1Char('/');
    }
}

void CTargetNaming::rebuildPaths()
{
    const QString path = m_targetFolder + m_name;
    m_fullPath = m_provider ? m_provider->toNativeSeparators(path) : path;
}

}  // namespace recovery
