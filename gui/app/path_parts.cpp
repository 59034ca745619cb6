#include "gui/app/path_parts.h"

namespace {

bool IsAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

}  // namespace

CPathParts::CPathParts(const QString& path, bool isFolder, bool buildFolderList, QChar separator)
    : m_separator(separator)
{
    reset();
    m_path = path;
    m_path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (m_path.isEmpty()) return;
    if (isFolder && !isSeparator(m_path.back())) m_path += QLatin1Char('/');
    if (!split() || (buildFolderList && !buildFolders(m_separator))) {
        reset();
        return;
    }
    if (!m_drive.isEmpty())
        m_directory = m_drive + QLatin1Char('/') + m_folder;
    else if (!m_networkRoot.isEmpty())
        m_directory = m_networkRoot + m_folder;
    else
        m_directory = m_folder;
    m_fileName = m_baseName;
    if (!m_extension.isEmpty()) m_fileName += QLatin1Char('.') + m_extension;
    m_valid = true;
}

void CPathParts::reset()
{
    m_valid = false;
    m_folderListState = 0;
    m_drive.clear();
    m_networkRoot.clear();
    m_folder.clear();
    m_baseName.clear();
    m_extension.clear();
    m_directory.clear();
    m_fileName.clear();
    m_path.clear();
    m_folderNames.clear();
}

bool CPathParts::split()
{
    const QString& p = m_path;
    const qsizetype n = p.size();
    qsizetype i = 0;
    if (n > 2 && p[1] == QLatin1Char(':')) {
        if (!IsAsciiLetter(p[0])) return false;
        m_drive = p.left(2);
        if (p[2] != QLatin1Char('/')) return false;
        i = 3;
        while (i < n && isSeparator(p[i])) ++i;
    } else if (n > 2 && ((p[0] == m_separator && p[1] == m_separator) ||
                         (p[0] == QLatin1Char('/') && p[1] == QLatin1Char('/')))) {
        qsizetype server = 2;
        while (server < n && isSeparator(p[server])) ++server;
        if (server >= n) return false;
        qsizetype k = server + 1;
        while (k < n && !isSeparator(p[k])) ++k;
        if (k >= n) k = n - 1;
        m_networkRoot = p.left(k + 1);
        i = k + 1;
    } else if (p[0] == QLatin1Char('/')) {
        i = 1;
        while (i < n && p[i] == QLatin1Char('/')) ++i;
    }
    if (i >= n) return true;

    qsizetype last = -1;
    qsizetype dot = -1;
    for (qsizetype j = n - 1; j >= i && (last < 0 || dot < 0); --j) {
        if (last < 0 && isSeparator(p[j]))
            last = j;
        else if (dot < 0 && p[j] == QLatin1Char('.'))
            dot = j;
    }
    if (last >= 0)
        m_folder = p.mid(i, last - i);
    else
        last = i - 1;
    if (dot > 0 && dot > last) {
        m_baseName = p.mid(last + 1, dot - last - 1);
        if (dot + 1 < n) m_extension = p.mid(dot + 1);
    } else {
        m_baseName = p.mid(last + 1);
    }
    return true;
}

bool CPathParts::buildFolders(QChar separator)
{
    m_folderNames.clear();
    m_folderListState = 2;
    const QChar saved = m_separator;
    m_separator = separator;
    qsizetype start = 0;
    bool ok = true;
    for (qsizetype j = 0; j < m_folder.size() && ok; ++j) {
        if (!isSeparator(m_folder[j])) continue;
        if (j == start)
            ok = false;
        else
            m_folderNames.append(m_folder.mid(start, j - start));
        start = j + 1;
    }
    if (ok && start < m_folder.size()) m_folderNames.append(m_folder.mid(start));
    m_separator = saved;
    if (!ok) {
        m_folderNames.clear();
        m_valid = false;
        return false;
    }
    m_folderListState = 1;
    return true;
}

bool CPathParts::folders(QStringList& out, QChar separator)
{
    if (m_folderListState == 0 && !buildFolders(separator)) return false;
    if (m_folderListState != 1) return false;
    out = m_folderNames;
    return true;
}
