#include "gui/vfs/data_providers_list.h"

#include <gtest/gtest.h>

#include "gui/vfs/irvfs_data_provider.h"
#include "gui/vfs/virtual_path.h"

namespace {

using vfs::ComputerRef;

ProviderPtr Local() { return vfs::makeEngineProvider(ComputerRef{ComputerRef::OsFileSystem, nullptr, -1}); }

TEST(DataProvidersList, EmptyListAnswersItsDefaults)
{
    ProvidersListPtr list = vfs::makeProvidersList();
    EXPECT_EQ(list->count(), 0u);
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_TRUE(list->current().isNull());
    EXPECT_EQ(list->add(ProviderPtr()), -1);
    EXPECT_EQ(list->currentIndex(), -1);
    list->setCurrentIndex(3);
    EXPECT_EQ(list->currentIndex(), -1);
    list->setCurrentPath(QStringLiteral("/tmp"), true);  // nothing to set
    EXPECT_EQ(list->currentItem().flags, 0);
    EXPECT_TRUE(list->isCurrentLocal());
    EXPECT_EQ(list->currentComputerId(), -1);
    EXPECT_EQ(list->fromOsPath(QStringLiteral("/x/y")), QStringLiteral("/x/y"));
    EXPECT_TRUE(list->at(uint64_t(-1)).isNull());
}

TEST(DataProvidersList, FirstAddBecomesCurrentAndIndexesAreKeptInRange)
{
    ProvidersListPtr list = vfs::makeProvidersList();
    ProviderPtr a = Local();
    ProviderPtr b = Local();
    EXPECT_EQ(list->add(a), 0);
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(list->add(b), 1);
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(a->smartRefCount(), 2);  // the list holds one
    list->setCurrentIndex(1);
    EXPECT_EQ(list->current().get(), b.get());
    list->setCurrentIndex(2);  // equal to the count
    EXPECT_EQ(list->currentIndex(), 0);
    list->setCurrentPath(QStringLiteral("/tmp/"), true);
    EXPECT_EQ(a->currentItem().folderPath, QStringLiteral("/tmp/"));
    EXPECT_EQ(list->currentItemAt(1).flags, 0);
    EXPECT_EQ(list->currentComputerId(), vfs::kOsVfsComputerId);
    list.release();
    EXPECT_EQ(a->smartRefCount(), 1);
}

TEST(DataProvidersList, FolderMemoryRestoresOnlyFoldersThatStillExist)
{
    vfs::CFolderMemory& memory = vfs::CFolderMemory::instance();
    memory.clearForTest();
    ProviderPtr first = Local();
    first->setCurrentPath(QStringLiteral("/tmp"), true);
    memory.remember(first);
    ProviderPtr second = Local();
    EXPECT_TRUE(memory.restore(second));
    EXPECT_EQ(second->currentItem().folderPath, QStringLiteral("/tmp/"));
    first->setCurrentPath(QStringLiteral("/no/such/folder"), true);
    memory.remember(first);
    ProviderPtr third = Local();
    EXPECT_FALSE(memory.restore(third));
    EXPECT_EQ(third->currentItem().flags, 0);
    ProviderPtr empty = Local();
    memory.remember(empty);  // an empty folder is remembered too
    ProviderPtr fourth = Local();
    EXPECT_FALSE(memory.restore(fourth));
    EXPECT_TRUE(fourth->currentItem().folderPath.isEmpty());
    EXPECT_FALSE(memory.restore(ProviderPtr()));
    memory.clearForTest();
}

TEST(VirtualPath, StoresSlashesAndComparesProviderIdsAndPathsExactly)
{
    ProviderPtr provider = Local();
    VirtualPathPtr a = VirtualPath::make(provider, QStringLiteral("C:\\a\\b.txt"));
    EXPECT_EQ(virtualPathString(a), QStringLiteral("C:/a/b.txt"));
    EXPECT_EQ(virtualPathString(VirtualPath::make(provider, QStringLiteral("\\\\srv\\share"))),
              QStringLiteral("//srv/share"));
    VirtualPathPtr upper = VirtualPath::make(Local(), QStringLiteral("C:/a"));
    VirtualPathPtr lower = VirtualPath::make(provider, QStringLiteral("c:/a"));
    EXPECT_FALSE(upper->equals(lower));
    EXPECT_TRUE(upper->equals(VirtualPath::make(provider, QStringLiteral("C:/a"))));  // same id, same path
    VirtualPathPtr bare = VirtualPath::make(ProviderPtr(), QString());
    EXPECT_FALSE(bare->equals(VirtualPathPtr()));
    EXPECT_TRUE(bare->equals(VirtualPath::make(ProviderPtr(), QString())));
    EXPECT_FALSE(bare->equals(upper));
    EXPECT_FALSE(bare->exists());
    EXPECT_EQ(virtualPathString(VirtualPathPtr()), QString());
    EXPECT_EQ(virtualPathVfs(bare), nullptr);
    EXPECT_EQ(virtualPathVfs(a), provider->vfs());

    VirtualPathPtr report = VirtualPath::make(provider, QStringLiteral("C:/x/report"));
    report->addExtensionIfMissing(QStringLiteral("log"));
    EXPECT_EQ(virtualPathString(report), QStringLiteral("C:/x/report.log"));
    report->addExtensionIfMissing(QStringLiteral("txt"));
    EXPECT_EQ(virtualPathString(report), QStringLiteral("C:/x/report.log"));
    EXPECT_EQ(virtualPathString(report->withExtension(QStringLiteral("txt"))), QStringLiteral("C:/x/report.txt"));
    EXPECT_EQ(virtualPathString(report->withPath(QStringLiteral("D:/y"))), QStringLiteral("D:/y"));

    VirtualPathPtr local = VirtualPath::make(QStringLiteral("/tmp"));
    ASSERT_TRUE(local->provider().isValid());
    EXPECT_TRUE(local->provider()->isLocal());
    EXPECT_TRUE(local->exists());
}

}  // namespace
