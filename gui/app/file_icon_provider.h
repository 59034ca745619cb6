// CFileIconProvider: the one source of the icons the windows show. Found
// files by extension (the icon the desktop's MIME database and icon theme
// give the type), folders, the standard icons (which the drive objects
// use: gui/drives/drive_icon.h), named actions and language flags
// (pictures compiled into the program), each file or folder icon optionally
// with overlay marks that are painted onto it and kept in QPixmapCache.
//
// User-interface thread only; created on the first instance() call, after
// the QApplication exists.
#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

#include "gui/app/ui_locale.h"

// Overlay marks of file and folder icons (a bit set).
enum IconOverlays : unsigned {
    OverlayNone = 0,
    OverlayDeleted = 1,      // red cross over the whole icon, key letter "d"
    OverlayCrossLinked = 2,  // ":/crosslink.png" at the lower left, "c"
    OverlayRefused = 4,      // ":/refused.png" at the lower right, "r"
};

class CFileIconProvider {
public:
    static CFileIconProvider& instance();

    virtual ~CFileIconProvider();

    // One of the standard icons captured at construction, keyed by the
    // numbers 13 desktop, 14 trash, 15 computer, 16 floppy, 17 hard disk,
    // 18 optical drive, 20 network drive, 23 folder link, 24 file, 25 file
    // link, 37 folder, 55 home folder; a null icon for any other number.
    virtual QIcon plainIcon(int number) const;
    virtual QIcon plainFolderIcon() const;
    virtual QIcon plainFileIcon(const QString& suffix) const;

    QIcon standardIcon(int number) const { return plainIcon(number); }
    QIcon folderIcon(unsigned overlays) const;
    // suffix: the text after the last "." of the file name, empty for none.
    QIcon fileIcon(const QString& suffix, unsigned overlays) const;
    QIcon actionIcon(const QString& name) const;
    QIcon languageIcon(const UiLocale& language, const QString& name) const;

    // The cache key of an extension's icon: "qt_" + the extension in upper
    // case.
    static QString fileIconKey(const QString& suffix);
    // The key letters of an overlay set, in the order d, c, r.
    static QString overlayLetters(unsigned overlays);

protected:
    CFileIconProvider();

private:
    QIcon overlaid(const QString& baseKey, const QIcon& base, unsigned overlays) const;
    QIcon iconSet(const QString& folder, const QString& name) const;

    QHash<int, QIcon> m_standard;
    bool m_comInitialised = false;
};

// The 22 x 22 red cross of deleted entries ("." transparent, "#" red,
// "a" white); exposed for the tests of the overlays.
QImage deletedCrossImage();
