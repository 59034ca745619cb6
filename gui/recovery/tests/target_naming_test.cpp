#include "gui/recovery/target_naming.h"

#include <gtest/gtest.h>

#include <random>

#include "gui/app/gui_helpers.h"
#include "gui/vfs/tests/memory_provider.h"

namespace {

using recovery::CTargetNaming;

class CBackslashProvider : public vfs_test::CMemoryProvider {
public:
    CBackslashProvider() { m_separator = QLatin1Char('\\'); }
};

ProviderPtr memoryProvider(const QString& folder, bool backslash = false)
{
    ProviderPtr provider = backslash ? ProviderPtr(adoptSmart<vfs::CFileDataProvider>(new CBackslashProvider))
                                     : ProviderPtr(adoptSmart<vfs::CFileDataProvider>(new vfs_test::CMemoryProvider));
    provider->setCurrentPath(folder, true);
    return provider;
}

struct UniqueCase {
    const char* source;
    uint64_t id;
    int calls;  // the name after this many calls
    const char* expected;
};

TEST(TargetNaming, UniqueNames)
{
    const UniqueCase cases[] = {
        {"photo.jpg", 1234, 1, "photo.Id_1234.jpg"},
        {"photo.jpg", 1234, 2, "photo.Id_1234_1.jpg"},
        {"photo.jpg", 1234, 100, "photo.Id_1234_99.jpg"},
        {"README", 7, 1, "README.Id_7"},
        {"README", 7, 2, "README.Id_7_1"},
        {"archive.tar.gz", 5, 1, "archive.tar.Id_5.gz"},
        {"name.", 5, 1, "name.Id_5"},
        {".profile", 5, 1, ".Id_5.profile"},
        {"big", 18446744073709551615ULL, 1, "big.Id_18446744073709551615"},
    };
    for (const UniqueCase& c : cases) {
        CTargetNaming naming(true);
        naming.setTarget(memoryProvider(QStringLiteral("D:/out/")));
        naming.startFile(QString::fromUtf8(c.source));
        for (int i = 0; i < c.calls; ++i) ASSERT_TRUE(naming.makeUniqueName(c.id)) << c.source << " call " << i;
        EXPECT_EQ(naming.uniqueName(), QString::fromUtf8(c.expected)) << c.source;
        // The current name stays until the caller takes the unique one.
        EXPECT_EQ(naming.name(), QString::fromUtf8(c.source));
        EXPECT_EQ(naming.fullPath(), QStringLiteral("D:/out/") + QString::fromUtf8(c.source));
    }
}

TEST(TargetNaming, HundredUniqueNamesThenRefusal)
{
    CTargetNaming naming(true);
    naming.startFile(QStringLiteral("photo.jpg"));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(naming.makeUniqueName(1234));
    const QString last = naming.uniqueName();
    EXPECT_FALSE(naming.makeUniqueName(1234));
    EXPECT_EQ(naming.uniqueName(), last);
    EXPECT_EQ(naming.counter(), 100U);
    // A new file, or a reset, starts again at the plain ".Id_" name.
    naming.resetCounter();
    ASSERT_TRUE(naming.makeUniqueName(1234));
    EXPECT_EQ(naming.uniqueName(), QStringLiteral("photo.Id_1234.jpg"));
    naming.startFile(QStringLiteral("b.txt"));
    EXPECT_EQ(naming.counter(), 0U);
    ASSERT_TRUE(naming.makeUniqueName(9));
    EXPECT_EQ(naming.uniqueName(), QStringLiteral("b.Id_9.txt"));
    // setName takes it as the current name.
    naming.setName(naming.uniqueName());
    EXPECT_EQ(naming.name(), QStringLiteral("b.Id_9.txt"));
    EXPECT_EQ(naming.sourceName(), QStringLiteral("b.txt"));
}

TEST(TargetNaming, FoldersAndPaths)
{
    CTargetNaming naming(true);
    EXPECT_TRUE(naming.fullPath().isEmpty());
    naming.startFile(QStringLiteral("a.txt"));
    EXPECT_EQ(naming.fullPath(), QStringLiteral("a.txt"));  // no provider: unchanged
    naming.setTarget(memoryProvider(QStringLiteral("D:/out")));
    EXPECT_EQ(naming.outputFolder(), QStringLiteral("D:/out/"));
    naming.pushFolder(QStringLiteral("one"));
    naming.pushFolder(QStringLiteral("two"));
    EXPECT_EQ(naming.fullPath(), QStringLiteral("D:/out/one/two/a.txt"));
    naming.popFolder();
    EXPECT_EQ(naming.fullPath(), QStringLiteral("D:/out/one/a.txt"));
    naming.clearFolders();
    naming.popFolder();  // nothing to pop
    EXPECT_EQ(naming.fullPath(), QStringLiteral("D:/out/a.txt"));

    CTargetNaming flat(false);
    flat.setTarget(memoryProvider(QStringLiteral("D:/out/")));
    flat.pushFolder(QStringLiteral("one"));
    flat.startFile(QStringLiteral("a.txt"));
    EXPECT_EQ(flat.targetFolder(), QStringLiteral("D:/out/"));
    EXPECT_EQ(flat.fullPath(), QStringLiteral("D:/out/a.txt"));

    CTargetNaming windows(true);
    windows.setTarget(memoryProvider(QStringLiteral("D:/out/"), true));
    windows.startFile(QStringLiteral("a.txt"));
    EXPECT_EQ(windows.fullPath(), QStringLiteral("D:\\out\\a.txt"));
    windows.pushFolder(QStringLiteral("sub"));
    EXPECT_EQ(windows.fullPath(), QStringLiteral("D:\\out\\sub\\a.txt"));
}

// A file's target lies inside the output folder exactly when its whole path
// does, as the folders before it change and whatever its name: the files of
// a folder share one check of the folder, which a name that leaves it does
// not take and a change of the folders does not keep.
TEST(TargetNaming, ATargetIsInsideTheOutputFolderExactlyWhenItsWholePathIs)
{
    struct Step {
        const char16_t* push;  // a folder pushed first
        int pops;              // folders popped first
        const char16_t* name;
        bool inside;
    };
    const Step steps[] = {
        {nullptr, 0, u"a.txt", true},      {nullptr, 0, u"..", false},
        {nullptr, 0, u"x/../../y", false}, {nullptr, 0, u"../out/b", true},
        {nullptr, 0, u"c.txt", true},      {u"..", 0, u"a.txt", false},   // the folders climb out
        {nullptr, 0, u"d.txt", false},     {nullptr, 1, u"a.txt", true},  // and come back
        {u"one", 0, u"a.txt", true},       {u"..", 0, u"a.txt", true},    // one/.. is the output folder
        {u"..", 0, u"a.txt", false},       {nullptr, 3, u"a.txt", true},
    };
    for (const bool backslash : {false, true}) {
        CTargetNaming naming(true);
        naming.setTarget(memoryProvider(QStringLiteral("D:/out/"), backslash));
        int index = 0;
        for (const Step& step : steps) {
            if (step.push != nullptr) naming.pushFolder(QString::fromUtf16(step.push));
            for (int i = 0; i < step.pops; ++i) naming.popFolder();
            naming.startFile(QString::fromUtf16(step.name));
            EXPECT_EQ(naming.isUnderOutputFolder(), step.inside)
                << "step " << index << ": " << naming.fullPath().toStdString();
            ++index;
        }
        CTargetNaming none(true);
        none.startFile(QStringLiteral("a.txt"));
        EXPECT_FALSE(none.isUnderOutputFolder()) << "no output folder";
    }
}

struct FixCase {
    const char16_t* name;
    char16_t replacement;  // 0: fixTargetName alone
    const char16_t* expected;
};

TEST(TargetNaming, NameFixing)
{
    const QString longName(300, QLatin1Char('x'));
    EXPECT_EQ(recovery::fixTargetName(longName), QString(255, QLatin1Char('x')));
    const QString withNul = QString::fromUtf16(u"a") + QChar(0) + QString::fromUtf16(u"b");
    EXPECT_EQ(recovery::fixTargetName(withNul), QStringLiteral("a$b"));
    const FixCase cases[] = {
        {u"..", 0, u"$$"},
        {u".", 0, u"$"},
        {u"...", 0, u"$$$"},
        {u"a/b", 0, u"a$b"},
        {u"c\\d", 0, u"c$d"},
        {u"x\x01y\x1f", 0, u"x$y$"},
        {u"", 0, u"$$$"},
        {u"  ", 0, u"$$"},
        {u"name.", 0, u"name."},
        {u"a*b?c\"<>|:", 0, u"a$b$c$$$$$"},
        // A typed answer goes through the same fixing.
        {u"../x", 0, u"..$x"},
        // Broken names under the replace policy.
        {u"??", u'.', u"$$"},
        {u"a??", u'.', u"a.."},
        {u"??", u'/', u"$$"},
        {u"a?b", u'/', u"a$b"},
        {u"a?b", u'_', u"a_b"},
        {u"?", u'$', u"$"},
    };
    for (const FixCase& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        const QString fixed =
            c.replacement == 0 ? recovery::fixTargetName(name) : recovery::replaceUndecodable(name, c.replacement);
        EXPECT_EQ(fixed, QString::fromUtf16(c.expected)) << name.toStdString() << " / " << int(c.replacement);
    }
}

// The names the fixing keeps without running it are exactly those it
// keeps: every ASCII unit at a name's start, middle and end, names of dots
// and blanks, the length limit, and random names of units near the rules'
// edges, each against the engine's fixing run on it.
TEST(TargetNaming, ANameKeptWithoutTheFixingIsOneTheFixingKeeps)
{
    const auto fixedByEngine = [](const QString& name) {
        QString fixed = name;
        makeValidFileName(fixed, true, true);
        return fixed;
    };
    std::vector<QString> names;
    for (char16_t c = 0; c < 130; ++c) {
        const QString unit = QString(QChar(c));
        for (const QString& name : {unit, unit + QStringLiteral("ab"), QStringLiteral("a") + unit + QStringLiteral("b"),
                                    QStringLiteral("ab") + unit, QStringLiteral(". ") + unit})
            names.push_back(name);
    }
    for (const char* name : {".", "..", " ", ". .", "a.", "a ", "a. ", ".a", " a"})
        names.push_back(QString::fromLatin1(name));
    for (const int length : {254, 255, 256})
        for (const QChar end : {QChar(u'x'), QChar(u'.'), QChar(u' ')})
            names.push_back(QString(length - 1, QLatin1Char('n')) + end);
    std::mt19937 random(117);
    const char16_t alphabet[] = {u'a', u'Z', u'0', u'.',  u' ',    u'-',    u'_',    u'$',      u'~',
                                 u'?', u':', u'/', u'\\', u'\x7f', u'\x1f', u'\xe9', u'\xd800', u'\xdc00'};
    for (int i = 0; i < 4000; ++i) {
        QString name;
        const int length = int(random() % 8);
        for (int k = 0; k < length; ++k) name += QChar(alphabet[random() % std::size(alphabet)]);
        names.push_back(name);
    }
    for (const QString& name : names)
        EXPECT_EQ(recovery::fixTargetName(name), fixedByEngine(name)) << name.toStdString();
}

}  // namespace
