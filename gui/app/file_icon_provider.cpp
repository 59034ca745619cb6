/*
 * Supplies icons for folders, files, standard items and actions, and draws state marks over them.
 * A file icon comes from the pixmap cache, else from the icon theme, else from the style's generic
 * file icon; marked versions are composed once and cached under the base key plus letters for the
 * marks. The single provider sets up the theme and reads the standard icons when it is first used,
 * so the QApplication must exist by then.
 */
#include "gui/app/file_icon_provider.h"

#include <QApplication>
#include <QBitmap>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmapCache>
#include <QStandardPaths>
#include <QFile>
#include <QStyle>

#include "gui/app/gui_pictures.h"
#include "platform/win32/com_api.h"

namespace {

constexpr int kOverlaySize = 22;
constexpr int kMarkSize = 16;

// The numbers callers pass and the Qt style's pixmaps they stand for (Qt 6
// numbers its enumeration differently, so the names decide).
struct StandardEntry {
    int number;
    QStyle::StandardPixmap pixmap;
};
// plainIcon can answer only these numbers; another one, such as 19, gives an empty icon.
constexpr StandardEntry kStandardIcons[] = {
    {13, QStyle::SP_DesktopIcon},  {14, QStyle::SP_TrashIcon},   {15, QStyle::SP_ComputerIcon},
    {16, QStyle::SP_DriveFDIcon},  {17, QStyle::SP_DriveHDIcon}, {18, QStyle::SP_DriveCDIcon},
    {20, QStyle::SP_DriveNetIcon}, {23, QStyle::SP_DirLinkIcon}, {24, QStyle::SP_FileIcon},
    {25, QStyle::SP_FileLinkIcon}, {37, QStyle::SP_DirIcon},     {55, QStyle::SP_DirHomeIcon},
};

// Each row must hold kOverlaySize (22) characters, because deletedCrossImage reads that many from
// each. The 13 rows start at row 5 and end at row 17, inside the image.
constexpr const char* kCrossRows[] = {
    "....##a........##a....", "....####a.....##a.....", ".....####a...##a......", ".......###a.#a........",
    "........#####a........", ".........###a.........", "........#####a........", ".......###a.##a.......",
    "......###a...##a......", ".....###a.....#a......", ".....###a......#a.....", "......#a..............",
    "................#a....",
};
constexpr int kCrossFirstRow = 5;

// The icon the desktop gives a file type: its MIME type's icon, then the
// generic icon of the type, from the icon theme.
QIcon themeIconForExtension(const QString& upperSuffix)
{
    static QMimeDatabase database;
    // MatchExtension looks at the name alone, so the made-up file x.SUFFIX need not exist.
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("x.") + upperSuffix, QMimeDatabase::MatchExtension);
    if (!type.isValid()) return QIcon();
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    return icon;
}

}  // namespace

QImage deletedCrossImage()
{
    QImage image(kOverlaySize, kOverlaySize, QImage::Format_ARGB32_Premultiplied);
    // Everything outside the cross stays transparent, so the icon below shows through.
    image.fill(Qt::transparent);
    for (int row = 0; row < int(std::size(kCrossRows)); ++row)
        for (int x = 0; x < kOverlaySize; ++x) {
            const char c = kCrossRows[row][x];
            if (c == '#')
                image.setPixel(x, kCrossFirstRow + row, qRgb(255, 0, 0));
            else if (c == 'a')
                image.setPixel(x, kCrossFirstRow + row, qRgb(255, 255, 255));
        }
    return image;
}

CFileIconProvider& CFileIconProvider::instance()
{
    static CFileIconProvider provider;
    return provider;
}

CFileIconProvider::CFileIconProvider()
{
    const HRESULT com = CoInitialize(nullptr);
    // A non-negative result includes the case that COM was already initialised on this thread.
    // Each such call must be balanced by CoUninitialize, a failed one must not, so the destructor
    // goes by this flag.
    m_comInitialised = com >= 0;
    registerGuiPictures();
    // The limit is in kilobytes. Entries can be dropped when it is reached, so every lookup in
    // this class has a way to get the icon again.
    QPixmapCache::setCacheLimit(2048);
    // Without a platform theme that names one, the icons of file types come
    // from the Adwaita theme.
    if (QIcon::themeName().isEmpty()) {
        // Such a platform names no icon folders either: the desktop's are
        // the "icons" folders of the XDG data folders.
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& folder : QStandardPaths::locateAll(
                 QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
            if (!paths.contains(folder)) paths.append(folder);
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    QStyle* style = QApplication::style();
    for (const StandardEntry& entry : kStandardIcons)
        m_standard.insert(entry.number, style->standardIcon(entry.pixmap));
}

CFileIconProvider::~CFileIconProvider()
{
    if (m_comInitialised) CoUninitialize();
}

QIcon CFileIconProvider::plainIcon(int number) const { return m_standard.value(number); }

QIcon CFileIconProvider::plainFolderIcon() const
{
    QPixmap pixmap;
    if (QPixmapCache::find(QStringLiteral("qt_folder"), &pixmap) && !pixmap.isNull()) return QIcon(pixmap);
    return plainIcon(37);
}

// Upper case gives txt and TXT one entry and also keeps keys apart. A file suffix "folder" becomes
// qt_FOLDER, not the folder key qt_folder, and the lower-case mark letters cannot be taken for
// part of a suffix: qt_TXTd is a deleted TXT file, qt_TXTD a plain TXTD file.
QString CFileIconProvider::fileIconKey(const QString& suffix) { return QStringLiteral("qt_") + suffix.toUpper(); }

QIcon CFileIconProvider::plainFileIcon(const QString& suffix) const
{
    const QString upper = suffix.toUpper();
    const QString key = fileIconKey(suffix);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap) && !pixmap.isNull()) return QIcon(pixmap);
    QIcon result;
    const QIcon theme = themeIconForExtension(upper);
    if (!theme.isNull()) {
        // The large icon, as the shell hands it out.
        pixmap = theme.pixmap(32, 32, QIcon::Normal, QIcon::Off);
        // A theme icon can exist and still yield no pixmap; result then stays empty and the
        // generic file icon is returned. That fallback is not cached under the key, so the next
        // call asks the theme again.
        if (!pixmap.isNull()) {
            result.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
            QPixmapCache::insert(key, pixmap);
        }
    }
    if (result.isNull()) return plainIcon(24);
    return result;
}

// The fixed order d, c, r gives each combination of marks one key: deleted and refused is always
// "dr".
QString CFileIconProvider::overlayLetters(unsigned overlays)
{
    QString letters;
    if (overlays & OverlayDeleted) letters += QLatin1Char('d');
    if (overlays & OverlayCrossLinked) letters += QLatin1Char('c');
    if (overlays & OverlayRefused) letters += QLatin1Char('r');
    return letters;
}

QIcon CFileIconProvider::overlaid(const QString& baseKey, const QIcon& base, unsigned overlays) const
{
    if (overlays == 0) return base;
    const QString letters = overlayLetters(overlays);
    // Bits without a letter have no mark to draw, and the key would equal that of the plain icon.
    if (letters.isEmpty()) return base;
    const QString key = baseKey + letters;
    QPixmap cached;
    if (QPixmapCache::find(key, &cached) && !cached.isNull()) return QIcon(cached);

    const QPixmap basePixmap = base.pixmap(kOverlaySize, kOverlaySize, QIcon::Normal, QIcon::Off);
    QImage image(kOverlaySize, kOverlaySize, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        // A new QImage has undefined content. Source mode overwrites it with transparency, whereas
        // painting transparent in SourceOver mode would change nothing; the pictures then need
        // SourceOver to blend.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(image.rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawPixmap(0, 0, basePixmap);
        if (overlays & OverlayDeleted) painter.drawImage(0, 0, deletedCrossImage());
        if (overlays & OverlayCrossLinked) {
            const QPixmap mark = QIcon(QStringLiteral(":/crosslink.png")).pixmap(kMarkSize, kMarkSize);
            // Bottom left, one pixel in from the edges: a mark 16 high starts at row 22 - 16 - 1 =
            // 5.
            painter.drawPixmap(1, kOverlaySize - mark.height() - 1, mark);
        }
        if (overlays & OverlayRefused) {
            QPixmap mark = QIcon(QStringLiteral(":/refused.png")).pixmap(kMarkSize, kMarkSize);
            // Pixels of exactly this colour are the picture's background and become transparent. A
            // picture that failed to load has no mask to build.
            if (!mark.isNull()) mark.setMask(mark.createMaskFromColor(QColor(0, 128, 128)));
            // Bottom right, drawn last, so it covers the cross-link mark where the two overlap.
            painter.drawPixmap(kOverlaySize - mark.width() - 1, kOverlaySize - mark.height() - 1, mark);
        }
    }
    const QPixmap composite = QPixmap::fromImage(image);
    QIcon icon;
    icon.addPixmap(composite, QIcon::Normal, QIcon::Off);
    QPixmapCache::insert(key, composite);
    return icon;
}

QIcon CFileIconProvider::folderIcon(unsigned overlays) const
{
    return overlaid(QStringLiteral("qt_folder"), plainFolderIcon(), overlays);
}

QIcon CFileIconProvider::fileIcon(const QString& suffix, unsigned overlays) const
{
    return overlaid(fileIconKey(suffix), plainFileIcon(suffix), overlays);
}

QIcon CFileIconProvider::iconSet(const QString& folder, const QString& name) const
{
    QIcon icon;
    const QString sixteen = name + QStringLiteral("16");
    // A missing picture adds nothing (Qt would keep an empty entry for it).
    auto add = [&icon](const QString& file, QIcon::Mode mode) {
        if (QFile::exists(file)) icon.addFile(file, QSize(), mode, QIcon::Off);
    };
    // The plain name and the name with 16 go into the same icon, so Qt can choose the better size
    // for each mode. For "open" the normal files are icons/normal/open and icons/normal/open16
    // below the folder, which must end in a slash.
    for (const QString& file : {name, sixteen}) {
        add(folder + QStringLiteral("icons/normal/") + file, QIcon::Normal);
        add(folder + QStringLiteral("icons/disabled/") + file, QIcon::Disabled);
        add(folder + QStringLiteral("icons/highlighted/") + file, QIcon::Active);
    }
    return icon;
}

QIcon CFileIconProvider::actionIcon(const QString& name) const { return iconSet(QStringLiteral(":/"), name); }

QIcon CFileIconProvider::languageIcon(const UiLocale& language, const QString& name) const
{
    // Only the part before the underscore counts: de_DE leads to the folder :/Language/de/. A name
    // without an underscore is used whole.
    const QString code = language.name().section(QLatin1Char('_'), 0, 0);
    return iconSet(QStringLiteral(":/Language/") + code + QLatin1Char('/'), name);
}
