// recovery::CTargetNaming: where the recovery task writes the item in hand.
// It holds the output folder (the target provider's current folder), the
// stack of folder names recreated so far below it, the name of the item and
// from these the item's full target path in the provider's native form. It
// also makes, through the engine's target naming that quillrecover shares,
// the ".Id_" names under which a file is written when its target already
// exists.
//
// Used on the task thread; the prompts read it on the user-interface thread
// only while the task thread waits for them.
#pragma once

#include <QString>

#include <cstdint>
#include <deque>

#include "engine/io/target_names.h"
#include "gui/vfs/file_data_provider.h"

namespace recovery {

// Makes one name that a found item hands on to the target valid on its own:
// refused characters (NUL, 1 to 31, '"', '*', '<', '>', '?', '|', '/', ':',
// '\') become '$', the name is cut to 255 characters, a name of dots and
// blanks only becomes all '$' and an empty name "$$$". Every name that comes
// from the scanned disk or from a typed answer goes through it, so that a
// name can never be empty, "." or "..", nor hold a separator.
QString fixTargetName(const QString& name);

// A broken name under the replace policy: every '?' (each undecodable
// character of the plain form) becomes the replacement character, and the
// result is fixed as above (a '.' replacement cannot turn "??" into "..").
QString replaceUndecodable(const QString& plainName, char16_t replacement);

// A found name in its plain form: with the broken-name bit each undecodable
// character (stored as a zero character) reads '?'.
QString plainFoundName(const QString& rawName, bool broken);

class CTargetNaming {
public:
    static constexpr uint32_t kMaxUniqueNames = kMaxUniqueTargetNames;

    explicit CTargetNaming(bool restoreFolders);

    void setTarget(const ProviderPtr& provider);
    void pushFolder(const QString& name);
    void popFolder();
    void clearFolders();
    // A new item: source, current and unique name become the name; the
    // rename counter restarts.
    void startFile(const QString& name);
    // The same, with the full path startFile would make from the folder as
    // it is now, made already (a file of a set taken up again).
    void startFileAt(const QString& name, const QString& fullPath);
    // The current and unique name become the name.
    void setName(const QString& name);
    void setSourceName(const QString& name) { m_sourceName = name; }
    void resetCounter() { m_counter = 0; }
    // The next ".Id_" name for the item id, made from the source name; false
    // once a hundred have followed one another since the last reset.
    bool makeUniqueName(uint64_t itemId);

    const QString& name() const { return m_name; }
    const QString& sourceName() const { return m_sourceName; }
    const QString& uniqueName() const { return m_uniqueName; }
    const QString& fullPath() const { return m_fullPath; }
    // The output folder with the recreated folders, '/'-separated, a '/' at
    // its end (empty without a provider).
    const QString& targetFolder() const { return m_targetFolder; }
    // The output folder alone, '/'-separated, a '/' at its end.
    const QString& outputFolder() const { return m_outputFolder; }
    const ProviderPtr& provider() const { return m_provider; }
    // True when the full path lies inside the output folder (lexically, as
    // the engine checks it); false without an output folder.
    bool isUnderOutputFolder() const;
    bool restoreFolders() const { return m_restoreFolders; }
    uint32_t counter() const { return m_counter; }
    size_t folderDepth() const { return m_folders.size(); }

private:
    void rebuildFolder();
    void rebuildPaths();

    bool m_restoreFolders;
    uint32_t m_counter = 0;
    std::deque<QString> m_folders;
    QString m_name;
    QString m_sourceName;
    QString m_uniqueName;
    QString m_fullPath;
    ProviderPtr m_provider;
    QString m_outputFolder;
    QString m_targetFolder;
    // Whether the target folder lies inside the output folder: -1 until
    // isUnderOutputFolder asks after the folder changed.
    mutable int m_folderInside = -1;
};

}  // namespace recovery
