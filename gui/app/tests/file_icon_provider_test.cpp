/*
 * Checks how icons are chosen, composed and cached. Icons for extensions and overlays are stored
 * in QPixmapCache under a text key, while a folder without a mark gets the base icon itself and
 * stores nothing. Equal cache keys prove that the same icon came back; equal pixels prove only the
 * same picture. The cache and the icon theme are shared by the process, so tests clear the one
 * before looking up keys and restore the other. The drive test writes drive properties and
 * compares the resulting icon with those of the provider.
 */
#include "gui/app/file_icon_provider.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QPainter>
#include <QPixmapCache>

#include "engine/objects/info_accessors.h"
#include "gui/drives/drive_icon.h"
#include "gui/drives/drive_info.h"
#include "gui/tasks/tests/drive_test_fixture.h"

namespace {

// Images of different formats do not compare equal in Qt, so both sides are brought to one. In
// ARGB32, pixel() can be compared with plain qRgb values.
QImage imageOf(const QIcon& icon, int size = 32)
{
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Pixmaps hold premultiplied pixels: pictures are compared in that form.
QImage premultiplied(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32_Premultiplied); }
QImage picture(const char* path) { return premultiplied(QImage(QLatin1String(path))); }
QImage modeImage(const QIcon& icon, int size, QIcon::Mode mode)
{
    return premultiplied(icon.pixmap(size, size, mode).toImage());
}

// A provider whose base icons are plain colour squares, so that every pixel
// of a composite can be predicted.
class SolidBaseProvider : public CFileIconProvider {
public:
    static QIcon solid(QColor colour)
    {
        QPixmap pixmap(22, 22);
        pixmap.fill(colour);
        return QIcon(pixmap);
    }
    // Composites start from these virtual calls, so replacing them sets the background of the
    // marks: blue for folders, green for files.
    QIcon plainFolderIcon() const override { return solid(QColor(0, 0, 255)); }
    QIcon plainFileIcon(const QString&) const override { return solid(QColor(0, 255, 0)); }
};

TEST(FileIconProvider, StandardIconsByNumber)
{
    CFileIconProvider& provider = CFileIconProvider::instance();
    for (int number : {13, 14, 15, 16, 17, 18, 20, 23, 24, 25, 37, 55}) {
        EXPECT_FALSE(provider.plainIcon(number).isNull()) << number;
        EXPECT_EQ(provider.standardIcon(number).cacheKey(), provider.plainIcon(number).cacheKey());
    }
    // Numbers in the gaps between the known ones and beyond both ends give a null icon.
    for (int number : {0, 12, 19, 21, 38, 56, -1}) EXPECT_TRUE(provider.plainIcon(number).isNull()) << number;
    // The numbers name the pictures, not Qt 6's enumeration values.
    EXPECT_EQ(imageOf(provider.plainIcon(24)), imageOf(QApplication::style()->standardIcon(QStyle::SP_FileIcon)));
    EXPECT_EQ(imageOf(provider.plainIcon(37)), imageOf(QApplication::style()->standardIcon(QStyle::SP_DirIcon)));
}

TEST(FileIconProvider, ExtensionIconsShareOneKeyPerUpperCaseExtension)
{
    CFileIconProvider& provider = CFileIconProvider::instance();
    QPixmapCache::clear();
    EXPECT_EQ(CFileIconProvider::fileIconKey(QStringLiteral("pdf")), QStringLiteral("qt_PDF"));
    EXPECT_EQ(CFileIconProvider::fileIconKey(QString()), QStringLiteral("qt_"));

    const QIcon first = provider.fileIcon(QStringLiteral("pdf"), 0);
    QPixmap cached;
    ASSERT_TRUE(QPixmapCache::find(QStringLiteral("qt_PDF"), &cached)) << "the theme has an icon for PDF";
    // Keys are case sensitive, so a second entry under the lower-case name would be a duplicate of
    // the same picture.
    EXPECT_FALSE(QPixmapCache::find(QStringLiteral("qt_pdf"), &cached));
    // b.PDF is served from the entry a.pdf made.
    EXPECT_EQ(imageOf(provider.fileIcon(QStringLiteral("PDF"), 0)), imageOf(first));

    provider.fileIcon(QString(), 0);
    EXPECT_TRUE(QPixmapCache::find(QStringLiteral("qt_"), &cached));

    // Without a picture of the type (a theme that does not exist) the
    // standard file icon comes back and nothing is cached, so the next
    // request asks again.
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("qm-no-such-theme"));
    const QIcon unknown = provider.fileIcon(QStringLiteral("doc"), 0);
    // Restored before the checks, as the theme name is global and the last request below needs the
    // real theme.
    QIcon::setThemeName(theme);
    EXPECT_EQ(unknown.cacheKey(), provider.plainIcon(24).cacheKey());
    EXPECT_FALSE(QPixmapCache::find(QStringLiteral("qt_DOC"), &cached));
    provider.fileIcon(QStringLiteral("doc"), 0);
    EXPECT_TRUE(QPixmapCache::find(QStringLiteral("qt_DOC"), &cached));
}

TEST(FileIconProvider, OverlayKeysFollowTheLetterOrder)
{
    struct Case {
        unsigned overlays;
        const char* letters;
    };
    // Bit 1 gives d, 2 gives c and 4 gives r, in this order: 6 is 2 + 4 and yields cr. Bit 8 has
    // no letter, so 15 reads like 7.
    for (const Case& c : {Case{1, "d"}, Case{2, "c"}, Case{4, "r"}, Case{3, "dc"}, Case{6, "cr"}, Case{7, "dcr"},
                          Case{5, "dr"}, Case{8, ""}, Case{0, ""}, Case{15, "dcr"}})
        EXPECT_EQ(CFileIconProvider::overlayLetters(c.overlays), QLatin1String(c.letters)) << c.overlays;

    CFileIconProvider& provider = CFileIconProvider::instance();
    QPixmapCache::clear();
    QPixmap cached;
    // The letters follow qt_folder in the key, so each combination of marks has an entry of its
    // own.
    provider.folderIcon(7);
    EXPECT_TRUE(QPixmapCache::find(QStringLiteral("qt_folderdcr"), &cached));
    EXPECT_EQ(cached.size(), QSize(22, 22));
    provider.folderIcon(4);
    EXPECT_TRUE(QPixmapCache::find(QStringLiteral("qt_folderr"), &cached));

    // Bit 8 alone is no mark: the base icon itself, nothing cached.
    QPixmapCache::clear();
    EXPECT_EQ(provider.folderIcon(8).cacheKey(), provider.plainFolderIcon().cacheKey());
    EXPECT_FALSE(QPixmapCache::find(QStringLiteral("qt_folder"), &cached));
    EXPECT_FALSE(QPixmapCache::find(QStringLiteral("qt_folderd"), &cached));
}

TEST(FileIconProvider, CompositesPixelByPixel)
{
    SolidBaseProvider provider;
    const QRgb blue = qRgb(0, 0, 255);
    // One string per pixel row, 22 wide: # is red, a is white, and a dot lets the base show. The
    // thirteen rows cover y from 5 to 17.
    const char* const crossRows[] = {
        "....##a........##a....", "....####a.....##a.....", ".....####a...##a......", ".......###a.#a........",
        "........#####a........", ".........###a.........", "........#####a........", ".......###a.##a.......",
        "......###a...##a......", ".....###a.....#a......", ".....###a......#a.....", "......#a..............",
        "................#a....",
    };
    QPixmapCache::clear();
    const QImage deleted = imageOf(provider.folderIcon(OverlayDeleted), 22);
    ASSERT_EQ(deleted.size(), QSize(22, 22));
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 22; ++x) {
            // Row y of the picture is string y - 5; outside those rows the folder must be
            // untouched.
            const char c = (y >= 5 && y <= 17) ? crossRows[y - 5][x] : '.';
            const QRgb expected = c == '#' ? qRgb(255, 0, 0) : c == 'a' ? qRgb(255, 255, 255) : blue;
            ASSERT_EQ(deleted.pixel(x, y), expected) << x << "," << y;
        }

    QImage link(QStringLiteral(":/crosslink.png"));
    QImage refused(QStringLiteral(":/refused.png"));
    ASSERT_EQ(link.size(), QSize(16, 16));
    ASSERT_EQ(refused.size(), QSize(16, 16));
    link = link.convertToFormat(QImage::Format_ARGB32);
    refused = refused.convertToFormat(QImage::Format_ARGB32);

    // Cross-linked: the mark over the base at (1, 5); the rest is the base.
    QImage expectedLink(22, 22, QImage::Format_ARGB32);
    expectedLink.fill(blue);
    {
        QPainter painter(&expectedLink);
        // 22 - 16 - 1 is 5: the 16-pixel mark ends at row 20 and leaves one row free below it.
        painter.drawImage(1, 22 - 16 - 1, link);
    }
    EXPECT_EQ(imageOf(provider.folderIcon(OverlayCrossLinked), 22), expectedLink);

    // Refused: at (5, 5), its RGB(0, 128, 128) background transparent.
    const QImage both = imageOf(provider.fileIcon(QStringLiteral("x"), OverlayRefused), 22);
    int teal = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 22; ++x) {
            QRgb expected = qRgb(0, 255, 0);
            if (x >= 5 && x < 21 && y >= 5 && y < 21) {
                // Back from icon to mark coordinates: pixel (5, 5) of the icon is (0, 0) of the
                // mark, and (20, 20) is (15, 15).
                const QRgb mark = refused.pixel(x - 5, y - 5);
                if (mark == qRgb(0, 128, 128))
                    ++teal;
                else
                    expected = mark;
            }
            ASSERT_EQ(both.pixel(x, y), expected) << x << "," << y;
        }
    EXPECT_GT(teal, 0) << "the refused mark has a background to drop";
    QPixmap cached;
    // The extension is in upper case and the overlay letter in lower case, so x with a refused
    // mark becomes Xr.
    EXPECT_TRUE(QPixmapCache::find(QStringLiteral("qt_Xr"), &cached));
}

TEST(FileIconProvider, ActionAndLanguageIconsHaveTheirModes)
{
    CFileIconProvider& provider = CFileIconProvider::instance();
    const QIcon recover = provider.actionIcon(QStringLiteral("recover"));
    ASSERT_FALSE(recover.isNull());
    const QList<QSize> sizes = recover.availableSizes(QIcon::Normal);
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    // Each mode has a folder of its own, with highlighted serving the Active mode, and the
    // 16-pixel pictures carry 16 after the name.
    EXPECT_EQ(modeImage(recover, 32, QIcon::Normal), picture(":/icons/normal/recover"));
    EXPECT_EQ(modeImage(recover, 32, QIcon::Disabled), picture(":/icons/disabled/recover"));
    EXPECT_EQ(modeImage(recover, 16, QIcon::Active), picture(":/icons/highlighted/recover16"));
    EXPECT_EQ(modeImage(recover, 16, QIcon::Normal), picture(":/icons/normal/recover16"));
    // No picture goes by this name, and the icon is null rather than some default picture.
    EXPECT_TRUE(provider.actionIcon(QStringLiteral("rescanfloder")).isNull());

    const QIcon german = provider.languageIcon(UiLocale{42, 82}, QStringLiteral("language_flag"));
    EXPECT_EQ(modeImage(german, 32, QIcon::Normal), picture(":/Language/de/icons/normal/language_flag"));
    // zh_CN is cut before its "_": the folder zh holds no flag.
    EXPECT_TRUE(provider.languageIcon(UiLocale{25, 44}, QStringLiteral("language_flag")).isNull());
}

// Deriving from the fixture gives add and live, through which the test fills the drive array.
class DriveIcons : public drive_fixture::DriveArrayTest {};

TEST_F(DriveIcons, ByObjectComputerOsDriveAndBusType)
{
    CFileIconProvider& provider = CFileIconProvider::instance();
    struct Case {
        uint32_t kind;
        int computerType;  // -1 absent
        int osType;        // -1 absent
        int busType;       // -1 absent
        int standard;      // the expected standard icon, or -1 for the named picture
        const char* picture;
    };
    // Kind 8 goes by the computer type, the other kinds by a picture of their own or icon 17. OS
    // drive types 2, 3 and 5 then put 18 in its place. Type 6 looks at the bus type: bus 4 leads
    // to 16, and with no bus the object's own picture stays. Type 7 with bus 4 stays at 17, so
    // there the bus type has no say.
    const Case cases[] = {
        {8, 0, -1, -1, 15, nullptr},
        {8, 1, -1, -1, 15, nullptr},
        {8, 2, -1, -1, 20, nullptr},
        {8, 4, -1, -1, 20, nullptr},
        {8, 3, -1, -1, 37, nullptr},
        {8, 5, -1, -1, 17, nullptr},
        {8, -1, -1, -1, 17, nullptr},
        {0x21, -1, -1, -1, -1, "createvirtualvolumeset"},
        {0x22, -1, -1, -1, -1, "createvirtualmirror"},
        {0x25, -1, -1, -1, -1, "emptyspace"},
        {0x28, -1, -1, -1, -1, "createvirtualblockraid"},
        {0x10, -1, -1, -1, 17, nullptr},
        // The OS drive type overrides the object's own icon.
        {0x10, -1, 3, -1, 18, nullptr},
        {0x21, -1, 2, -1, 18, nullptr},
        {0x10, -1, 5, -1, 18, nullptr},
        {0x10, -1, 6, 4, 16, nullptr},
        {0x10, -1, 6, 7, 17, nullptr},
        {0x25, -1, 6, -1, -1, "emptyspace"},
        {0x10, -1, 1, -1, 17, nullptr},
        {0x10, -1, 7, 4, 17, nullptr},
    };
    for (const Case& c : cases) {
        drive_fixture::Entry entry;
        entry.kind = c.kind;
        entry.name = u"d";
        entry.computerType = c.computerType;
        const int index = add(entry);
        ASSERT_GE(index, 0);
        // -1 leaves the property unwritten, which is a case of its own and not the same as 0.
        if (c.osType >= 0) {
            uint32_t value = uint32_t(c.osType);
            SetInfoDword(live(index).get(), DI_OS_DRIVE_TYPE, &value);
        }
        if (c.busType >= 0) {
            uint32_t value = uint32_t(c.busType);
            SetInfoDword(live(index).get(), DI_BUS_TYPE, &value);
        }
        // Built after the properties are written, so that it sees them whether it reads them now
        // or later.
        CDriveInfo info(index);
        ASSERT_TRUE(info.isValid());
        const QIcon icon = driveIcon(provider, info);
        // Standard icons must be the very same icon. Named pictures come from a second actionIcon
        // call, so only their pixels are compared.
        if (c.standard >= 0)
            EXPECT_EQ(icon.cacheKey(), provider.plainIcon(c.standard).cacheKey())
                << std::hex << c.kind << " computer " << c.computerType << " os " << c.osType << " bus " << c.busType;
        else
            EXPECT_EQ(imageOf(icon), imageOf(provider.actionIcon(QLatin1String(c.picture)))) << c.picture;
    }
}

}  // namespace
