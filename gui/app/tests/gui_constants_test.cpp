/*
 * Pins the colours, names and path codes that the interface looks up, and the start state of some
 * shared objects. The colour and path lookups depend only on their arguments, while disk position
 * names also depend on the translator installed at the time of the call. The test that installs a
 * translator removes it again, so later tests see the source texts.
 */
#include "gui/app/gui_constants.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

using namespace gui_constants;

TEST(GuiConstants, MapColours)
{
    EXPECT_EQ(fileMapBlockColour(), QColor(195, 195, 195));
    EXPECT_EQ(fileMapFlaggedBlockColour(), QColor(113, 170, 174));
    EXPECT_EQ(fileMapBackground(), QColor(255, 255, 255));
    struct Sector {
        int state;
        QColor colour;
    };
    // -1 must yield a colour too; it gets the same red as state 2.
    for (const Sector& s : {Sector{0, QColor(128, 128, 0)}, Sector{1, QColor(226, 226, 226)},
                            Sector{4, QColor(0, 255, 0)}, Sector{5, QColor(0, 255, 0)}, Sector{8, QColor(255, 0, 128)},
                            Sector{17, QColor(128, 0, 0)}, Sector{2, QColor(255, 0, 0)}, Sector{-1, QColor(255, 0, 0)}})
        EXPECT_EQ(fileMapSectorColour(s.state), s.colour) << s.state;

    EXPECT_EQ(scanTitleColour(), QColor(171, 195, 234));
    EXPECT_EQ(scanVacantColour(), QColor(195, 195, 195));
    EXPECT_EQ(scanUnrecognizedColour(), QColor(113, 170, 174));
    EXPECT_EQ(scanBackground(), QColor(255, 255, 255));
    struct Group {
        char a, b;
        u32 index;
        QColor colour;
    };
    const Group groups[] = {
        {'E', 'X', 4, QColor(0, 255, 255)},   {'F', 'A', 1, QColor(0, 0, 255)},   {'F', 'A', 3, QColor(0, 128, 128)},
        {'F', 'A', 6, QColor(255, 255, 0)},   {'H', 'F', 1, QColor(128, 128, 0)}, {'H', 'F', 3, QColor(255, 0, 128)},
        {'N', 'T', 3, QColor(0, 255, 0)},     {'N', 'T', 9, QColor(255, 0, 0)},   {'N', 'T', 10, QColor(0, 128, 0)},
        {'U', 'F', 5, QColor(128, 0, 0)},     {'U', 'F', 6, QColor(0, 128, 255)}, {'N', 'T', 4, QColor(128, 128, 196)},
        {'X', 'X', 1, QColor(128, 128, 196)},
    };
    for (const Group& g : groups)
        EXPECT_EQ(scanGroupColour(scanGroupId(g.a, g.b, g.index)), g.colour) << g.a << g.b << g.index;
    // The letters fill the two upper bytes and the index the lower half: N is 0x4E, T is 0x54 and
    // the index is 3.
    EXPECT_EQ(scanGroupId('N', 'T', 3), 0x4E540003u);
    EXPECT_EQ(kEmptyMapLayout.first, -1);
    EXPECT_EQ(kEmptyMapLayout.second, -1);
}

TEST(GuiConstants, DiskPositionNamesFollowTheLanguage)
{
    EXPECT_EQ(channelName(0), "Primary");
    EXPECT_EQ(channelName(2), "3rd");
    EXPECT_EQ(channelName(8), "9th");
    EXPECT_EQ(channelName(9), "");
    EXPECT_EQ(channelName(10), "");
    EXPECT_EQ(deviceName(1), "Slave");
    EXPECT_EQ(deviceName(2), "");
    class German : public QTranslator {
    public:
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            if (QLatin1String(context) == QLatin1String("ogui") && QLatin1String(source) == QLatin1String("Master"))
                return QStringLiteral("Haupt");
            // A null string tells Qt that there is no translation, so the source text is used.
            return QString();
        }
        // A QTranslator without loaded data reports itself as empty, and installTranslator doesn't
        // return true for an empty one, so the assertion below would fail.
        bool isEmpty() const override { return false; }
    } translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    EXPECT_EQ(deviceName(0), "Haupt");
    QCoreApplication::removeTranslator(&translator);
    // The name is looked up again on each call, so the English text returns.
    EXPECT_EQ(deviceName(0), "Master");
}

TEST(GuiConstants, SpecialRootsOfListedPaths)
{
    struct Case {
        const char* path;
        int root;
    };
    // The letter must stand alone between separators: ///mx/a and ///v give 0, while ///v/ counts
    // although nothing follows it.
    for (const Case& c : {Case{"///m/file", -4}, Case{"\\\\\\e\\x", -5}, Case{"///v/a", -6}, Case{"///v/", -6},
                          Case{"///v", 0}, Case{"///x/a", 0}, Case{"//m/ab", 0}, Case{"///mx/a", 0}, Case{"C:/m/a", 0}})
        EXPECT_EQ(specialRootOfListedPath(QString::fromLatin1(c.path)), c.root) << c.path;
}

// Holds only while nothing earlier in the process has filled these objects.
TEST(GuiConstants, StaticObjectsStartEmpty)
{
    EXPECT_EQ(aboutLabelTextColour(), QColor(Qt::white));
    EXPECT_TRUE(rememberedLogon().account.isEmpty());
    EXPECT_TRUE(rememberedLogon().password.isEmpty());
    EXPECT_TRUE(logCategories().isEmpty());
    EXPECT_TRUE(runningPreviews().previews.isEmpty());
}
