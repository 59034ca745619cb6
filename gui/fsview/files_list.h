// TFSToolsFilesList: writes and reads file-name lists for one view. A list
// is text (UTF-16LE, UTF-16BE or UTF-8, with or without a byte-order mark)
// of CR LF lines: the header ":# PathDelim = \", then one line per item: an
// optional tag of its top folder ("///m/" Metafiles, "///e/" Extra Found
// Files, "///v/" the no-group folder), its path below that folder with "\"
// between names, and a trailing "\" for a folder.
//
// Reading takes any text: ":#" directives (only "pathdelim"), the prefixes
// ":+" ":*" (mark with or without subfolders) and ":-" ":=" (unmark), and
// plain lines that name files to mark. A line that names nothing is
// skipped; reading never stops early.
//
// One template for both kinds of view (the real tree and the grouping
// views): it reaches the view through entry lookups, parent ids, paths, the
// name sort of a folder's shown children and the locked marking calls. The
// caller holds the view lock for the whole call.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/objects/if_ptr.h"
#include "gui/app/path_parts.h"
#include "gui/fsview/base_fs.h"
#include "gui/fsview/entry_sort.h"

class IRIOSequential;

namespace file_system {

// The list file: written in chunks straight to the engine file so that
// every failed write and the final flush are seen; read whole and decoded.
class CFileNamesStream {
public:
    CFileNamesStream();
    ~CFileNamesStream();
    CFileNamesStream(const CFileNamesStream&) = delete;
    CFileNamesStream& operator=(const CFileNamesStream&) = delete;

    // Creates the file anew (an existing one is cut to nothing).
    bool openForWrite(const VirtualPathPtr& path, int32_t encoding, bool writeBom);
    // One line and its CR LF.
    void writeLine(const QString& line);
    // Flushes what is buffered and the file; false when any write or the
    // flush failed.
    bool finishWrite();

    // Reads the whole file and decodes it.
    bool openForRead(const VirtualPathPtr& path);
    const QString& text() const { return m_text; }

    void close();

private:
    void flushBuffer();

    IRIOSequential* m_file = nullptr;
    int32_t m_encoding = 2;
    bool m_bomPending = false;
    bool m_failed = false;
    QByteArray m_buffer;
    QString m_text;
};

// The text of a list file's bytes: a UTF-8, UTF-16 or UTF-32 byte-order
// mark selects that encoding; UTF-16 without one is recognised by its zero
// bytes; anything else is UTF-8, a line that is not valid UTF-8 read
// through the ANSI code page.
QString decodeFileNamesText(const QByteArray& bytes);
// The bytes of text in a list encoding (0 UTF-16LE, 1 UTF-16BE, 2 UTF-8,
// any other the local 8-bit encoding, UTF-8 here, without a mark), with the
// encoding's byte-order mark first when asked.
QByteArray encodeFileNamesText(const QString& text, int32_t encoding, bool withBom);

// The delimiter a ":#" directive text sets, or a null character when the
// text is a comment.
QChar fileNamesDirectiveDelimiter(const QString& text);

template <class View>
class TFSToolsFilesList {
public:
    explicit TFSToolsFilesList(View* view) : m_view(view) {}
    virtual ~TFSToolsFilesList() { m_stream.close(); }
    TFSToolsFilesList(const TFSToolsFilesList&) = delete;
    TFSToolsFilesList& operator=(const TFSToolsFilesList&) = delete;

    virtual bool saveFileNames(const VirtualPathPtr& path, const CItemKey& start, COperationCallback* callback,
                               const FileNamesOptions& options)
    {
        reset();
        const bool result = writeList(path, start, callback, options);
        m_stream.close();
        return result;
    }

    virtual bool loadFileNames(const VirtualPathPtr& path, COperationCallback* callback)
    {
        Q_UNUSED(callback);  // a read cannot be cancelled
        reset();
        const bool result = readLines(path);
        m_stream.close();
        return result;
    }

    virtual bool writeList(const VirtualPathPtr& path, const CItemKey& start, COperationCallback* callback,
                           const FileNamesOptions& options)
    {
        if (!path || path->path().isEmpty()) return false;
        if (!m_stream.openForWrite(path, options.encoding, options.writeBom)) return false;
        m_options = options;
        m_callback = callback;
        // The header is always written, so a list reads the same on every
        // system.
        m_stream.writeLine(QStringLiteral(":# PathDelim = \\"));
        bool result = false;
        if (start.id == kRootId) {
            const int64_t tops[] = {m_view->sourceRootIdLocked(), kMetafilesId, kExtraFoundId, kNoGroupId};
            for (int64_t top : tops) result = writeItem(CItemKey(top, 1)) || result;
        } else {
            result = writeItem(start);
        }
        // A failed write or flush fails the save, whatever was written.
        return m_stream.finishWrite() && result;
    }

    void reset()
    {
        m_resolvedFolders.clear();
        m_stream.close();
        m_delimiter = QLatin1Char('/');
    }

    // Interprets the decoded text of a list, line by line (lines end at
    // line feeds; carriage returns are dropped; empty lines are skipped).
    void readText(const QString& text)
    {
        m_sourceRoot = m_view->sourceRootIdLocked();
        qsizetype at = 0;
        while (at < text.size()) {
            qsizetype end = text.indexOf(QLatin1Char('\n'), at);
            if (end < 0) end = text.size();
            QString line = text.mid(at, end - at);
            line.remove(QLatin1Char('\r'));
            if (!line.isEmpty()) parseLine(line);
            at = end + 1;
        }
    }

private:
    bool isAnchor(int64_t id) const
    {
        return id == m_sourceRoot || id == kMetafilesId || id == kExtraFoundId || id == kNoGroupId;
    }

    int64_t findAnchor(const CItemKey& key)
    {
        if (key.id == kNoItem) return kNoItem;
        if (isAnchor(key.id)) return key.id;
        int64_t at = key.isFolderKey() ? m_view->parentOfFolder(key.id) : m_view->parentOfFile(key.id);
        for (int64_t steps = m_view->folderCount() + 2; steps > 0 && at != kNoItem; --steps) {
            if (isAnchor(at)) return at;
            if (at == kRootId) return kNoItem;
            at = m_view->parentOfFolder(at);
        }
        return kNoItem;
    }

    bool canceled() { return m_callback != nullptr && m_callback->isCanceled(); }

    bool writeItem(const CItemKey& key)
    {
        m_sourceRoot = m_view->sourceRootIdLocked();
        const int64_t tag = findAnchor(key);
        if (key.isFileKey()) return writeLine(key.id, false, tag);
        return writeFolder(key.id, tag);
    }

    bool writeFolder(int64_t id, int64_t tag)
    {
        // Folders below are walked from a work list: no recursion.
        auto* top = m_view->findFolder(id);
        if (top == nullptr) return false;
        struct Step {
            int64_t folder;
            size_t next;  // position of the next subfolder to write
        };
        std::vector<Step> stack;
        auto enter = [&](int64_t folderId) {
            auto* folder = m_view->findFolder(folderId);
            if (folder == nullptr || (m_options.markedOnly && folder->item->markState() == 0)) return;
            if (folderId != m_sourceRoot) writeLine(folderId, true, tag);
            m_view->sortFolder(folder, kSortName, false);
            stack.push_back(Step{folderId, 0});
        };
        auto writeFiles = [&](int64_t folderId) {
            auto* folder = m_view->findFolder(folderId);
            if (folder == nullptr || folder->index == nullptr) return;
            const std::vector<int64_t> files = folder->index->shownFiles;
            for (int64_t file : files) {
                if (canceled()) return;
                writeLine(file, false, tag);
            }
        };
        enter(id);
        for (int64_t guard = m_view->folderCount() + 2; !stack.empty() && guard > 0;) {
            Step& step = stack.back();
            auto* folder = m_view->findFolder(step.folder);
            const bool more = m_options.withSubfolders && folder != nullptr && folder->index != nullptr &&
                              step.next < folder->index->shownFolders.size();
            if (more && !canceled()) {
                const int64_t child = folder->index->shownFolders[step.next++];
                --guard;
                enter(child);
                continue;
            }
            const int64_t done = step.folder;
            stack.pop_back();
            if (!canceled()) writeFiles(done);
        }
        return true;
    }

    bool writeLine(int64_t id, bool folder, int64_t tag)
    {
        if (id == kNoItem) return false;
        QString text;
        if (folder) {
            auto* entry = m_view->findFolder(id);
            if (entry == nullptr) return false;
            if (m_options.markedOnly && entry->item->markState() == 0) return true;
            if (!m_view->folderPathOf(entry, &text, false, true)) return false;
            if (!text.isEmpty() && !text.endsWith(QLatin1Char('/')) && !text.endsWith(QLatin1Char('\\')))
                text += QLatin1Char('/');
        } else {
            auto* entry = m_view->findFile(id);
            if (entry == nullptr) return false;
            if (m_options.markedOnly && entry->item->markState() == 0) return true;
            if (!m_view->filePathOf(entry, &text, false, true)) return false;
        }
        text.replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (tag == kMetafilesId)
            text.prepend(QStringLiteral("///m/"));
        else if (tag == kExtraFoundId)
            text.prepend(QStringLiteral("///e/"));
        else if (tag == kNoGroupId)
            text.prepend(QStringLiteral("///v/"));
        m_stream.writeLine(text);
        return true;
    }

    bool readLines(const VirtualPathPtr& path)
    {
        if (!path || path->path().isEmpty()) return false;
        if (!m_stream.openForRead(path)) return false;
        readText(m_stream.text());
        return true;
    }

    bool parseLine(QString line)
    {
        bool mark = true;
        bool withSubfolders = true;
        if (line.startsWith(QLatin1Char(':')) && line.size() > 1) {
            switch (line.at(1).unicode()) {
            case '#': {
                const QChar delimiter = fileNamesDirectiveDelimiter(line.mid(2));
                if (!delimiter.isNull()) m_delimiter = delimiter;
                return true;
            }
            case '+':
                break;
            case '*':
                withSubfolders = false;
                break;
            case '-':
                mark = false;
                break;
            case '=':
                mark = false;
                withSubfolders = false;
                break;
            default:
                return false;
            }
            line.remove(0, 2);
        } else if (line.endsWith(QLatin1Char('/')) || line.endsWith(m_delimiter)) {
            return false;
        }
        std::vector<CItemKey> keys;
        if (!resolveLine(line, &keys)) return false;
        for (const CItemKey& key : keys) {
            if (mark)
                m_view->markItemLocked(key, withSubfolders, 0);
            else
                m_view->unmarkItemLocked(key, withSubfolders, 0);
        }
        return true;
    }

    bool isSeparator(QChar c) const { return c == QLatin1Char('/') || c == m_delimiter; }

    bool resolveLine(QString text, std::vector<CItemKey>* keys)
    {
        int64_t start = m_sourceRoot;
        if ((text.startsWith(QStringLiteral("///")) || text.startsWith(QStringLiteral("\\\\\\"))) && text.size() > 4) {
            if (!isSeparator(text.at(4))) return false;
            switch (text.at(3).unicode()) {
            case 'm':
                start = kMetafilesId;
                break;
            case 'e':
                start = kExtraFoundId;
                break;
            case 'v':
                start = kNoGroupId;
                break;
            default:
                return false;
            }
            text.remove(0, 5);
            // The top folder's own name, searched from the start of what
            // remains (a name shorter than five characters is not eaten
            // past).
            for (qsizetype i = 0; i < text.size(); ++i)
                if (isSeparator(text.at(i))) {
                    text.remove(0, i + 1);
                    break;
                }
            if (text.isEmpty()) {
                keys->push_back(CItemKey(start, 1));
                return true;
            }
        }
        return resolvePath(text, start, keys);
    }

    bool resolvePath(const QString& text, int64_t start, std::vector<CItemKey>* keys)
    {
        const bool namesFolders = !text.isEmpty() && isSeparator(text.back());
        CPathParts parts(text, namesFolders, true, m_delimiter);
        QStringList components;
        if (!parts.isValid() || !parts.folders(components, m_delimiter)) return false;
        // Two separators in a row before the final name: the split keeps
        // one of them at the end of the folder part.
        const QString folderPart = parts.folder();
        if (!folderPart.isEmpty() && isSeparator(folderPart.back())) return false;
        std::vector<int64_t> candidates;
        if (components.isEmpty()) {
            candidates.push_back(start);
        } else {
            std::vector<int64_t> level{start};
            for (const QString& component : components) {
                std::vector<int64_t> next;
                for (int64_t parent : level) matchFolders(parent, component, &next);
                level.swap(next);
                if (level.empty()) break;
            }
            candidates.swap(level);
        }
        if (namesFolders) {
            for (int64_t id : candidates) keys->push_back(CItemKey(id, 1));
            return !keys->empty();
        }
        const QString name = parts.fileName();
        for (int64_t id : candidates) {
            auto* folder = m_view->findFolder(id);
            if (folder == nullptr || !folder->item->isPresent() || folder->index == nullptr) continue;
            m_view->sortFolder(folder, kSortName, false);
            bool inRun = false;
            for (int64_t file : folder->index->shownFiles) {
                auto* entry = m_view->findFile(file);
                const bool match = entry != nullptr && entry->item->displayName(true) == name;
                if (match) {
                    keys->push_back(CItemKey(file, 0));
                    inRun = true;
                } else if (inRun) {
                    break;
                }
            }
        }
        return !keys->empty();
    }

    // The shown subfolders of parent named component (as stored, or in the
    // valid form the writer uses), remembered per (parent, component) for
    // the rest of the read.
    void matchFolders(int64_t parent, const QString& component, std::vector<int64_t>* out)
    {
        const auto key = std::make_pair(parent, component);
        auto cached = m_resolvedFolders.find(key);
        if (cached != m_resolvedFolders.end()) {
            out->insert(out->end(), cached->second.begin(), cached->second.end());
            return;
        }
        std::vector<int64_t> matches;
        auto* folder = m_view->findFolder(parent);
        if (folder != nullptr && folder->item->isPresent() && folder->index != nullptr) {
            m_view->sortFolder(folder, kSortName, false);
            bool inRun = false;
            for (int64_t child : folder->index->shownFolders) {
                auto* entry = m_view->findFolder(child);
                // The writer wrote the name made valid: a folder whose name
                // held characters a file name cannot is found by that form
                // too, so that a list marks again what it was saved from.
                const bool match =
                    entry != nullptr && (entry->item->name == component || entry->item->displayName(true) == component);
                if (match) {
                    matches.push_back(child);
                    inRun = true;
                } else if (inRun) {
                    break;
                }
            }
        }
        out->insert(out->end(), matches.begin(), matches.end());
        m_resolvedFolders.emplace(key, std::move(matches));
    }

    View* m_view;
    CFileNamesStream m_stream;
    std::map<std::pair<int64_t, QString>, std::vector<int64_t>> m_resolvedFolders;
    QChar m_delimiter = QLatin1Char('/');
    FileNamesOptions m_options;
    COperationCallback* m_callback = nullptr;
    int64_t m_sourceRoot = kNoItem;
};

}  // namespace file_system
