// The choosers: which dialog runs, where it starts, what comes back, over
// fake system dialogs and in-memory providers (the program's own dialogs
// are answered by the modal-box answerer).
#include <gtest/gtest.h>

#include <QFile>

#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/objects/if_ptr.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/choosers.h"
#include "gui/vfs/tests/memory_provider.h"
#include "testsupport/scratch_dir.h"

namespace {

// What the fake system dialogs were asked, and what they answer in turn.
struct Call {
    QString kind;
    QString caption;
    QString start;
    QString filter;
    QFileDialog::Options options;
};
std::vector<Call> g_calls;
QStringList g_answers;

QString nextAnswer() { return g_answers.isEmpty() ? QString() : g_answers.takeFirst(); }

QString fakeOpen(QWidget*, const QString& caption, const QString& start, const QString& filter,
                 QFileDialog::Options options)
{
    g_calls.push_back({QStringLiteral("open"), caption, start, filter, options});
    return nextAnswer();
}
QString fakeSave(QWidget*, const QString& caption, const QString& start, const QString& filter,
                 QFileDialog::Options options)
{
    g_calls.push_back({QStringLiteral("save"), caption, start, filter, options});
    return nextAnswer();
}
QStringList fakeOpenMany(QWidget*, const QString& caption, const QString& start, const QString& filter,
                         QFileDialog::Options options)
{
    g_calls.push_back({QStringLiteral("openMany"), caption, start, filter, options});
    QStringList all = g_answers;
    g_answers.clear();
    return all;
}
QString fakeFolder(QWidget*, const QString& caption, const QString& start, QFileDialog::Options options)
{
    g_calls.push_back({QStringLiteral("folder"), caption, start, QString(), options});
    return nextAnswer();
}
const vfs::SystemFileDialogs kFakes{&fakeOpen, &fakeSave, &fakeOpenMany, &fakeFolder};

// A computer without OS paths, as a remote one is.
class RemoteProvider : public vfs_test::CMemoryProvider {
public:
    RemoteProvider() : CMemoryProvider(QStringLiteral("Remote")) { m_flags = kFlagWindowsStyle; }
};

class Choosers : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_answers.clear();
        vfs::setSystemFileDialogsForTest(&kFakes);
    }
    void TearDown() override { vfs::setSystemFileDialogsForTest(nullptr); }

    static ProvidersListPtr listOf(std::initializer_list<ProviderPtr> providers)
    {
        ProvidersListPtr list = vfs::makeProvidersList();
        for (const ProviderPtr& provider : providers) list->add(provider);
        return list;
    }
    static ProviderPtr remote(const QString& current)
    {
        ProviderPtr provider = adoptSmart<vfs::CFileDataProvider>(new RemoteProvider);
        provider->setCurrentPath(current, false);
        return provider;
    }
};

TEST_F(Choosers, OwnDialogForSeveralOrRemoteComputersSystemDialogOtherwise)
{
    struct Case {
        const char* name;
        bool nullList;
        int remotes;
        bool local;
        bool own;
    };
    const Case cases[] = {
        {"null list", true, 0, false, false},
        {"local only", false, 0, true, false},
        {"one remote", false, 1, false, true},
        {"local and remote", false, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        ProvidersListPtr list;
        if (!c.nullList) {
            list = vfs::makeProvidersList();
            if (c.local) list->add(makeLocalDataProvidersList()->current());
            for (int i = 0; i < c.remotes; ++i) list->add(remote(QStringLiteral("C:/Docs/report.txt")));
        }
        qm_testing::ModalBoxAnswerer answerer;
        if (c.own) answerer.expect(QStringLiteral("Pick a file"), QMessageBox::Cancel);
        g_answers = {QStringLiteral("/tmp/picked.txt")};
        const QString got = vfs::getFileName(false, false, QStringLiteral("Pick a file"), QStringLiteral("All (*)"),
                                             QStringLiteral("/tmp/start.txt"), list, nullptr);
        EXPECT_EQ(g_calls.size(), c.own ? 0u : 1u);
        EXPECT_EQ(got, c.own ? QString() : QStringLiteral("/tmp/picked.txt"));
        EXPECT_EQ(answerer.answered(), c.own ? 1 : 0);
    }
}

TEST_F(Choosers, AcceptedOwnDialogGivesTheRemoteCurrentItemAndIgnoresTheInitialPath)
{
    ProvidersListPtr list = listOf({remote(QStringLiteral("C:/Docs/report.txt"))});
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("Open"), QMessageBox::Ok);
    answerer.expect(QStringLiteral("Open many"), QMessageBox::Ok);
    EXPECT_EQ(
        vfs::getFileName(true, false, QStringLiteral("Open"), QString(), QStringLiteral("/tmp/x.txt"), list, nullptr),
        QStringLiteral("C:/Docs/report.txt"));
    EXPECT_EQ(vfs::getOpenFileNames(QStringLiteral("Open many"), QString(), QString(), list, nullptr),
              QStringList{QStringLiteral("C:/Docs/report.txt")});
}

TEST_F(Choosers, TheFolderChooserReturnsTheProviderPathOfARemoteComputer)
{
    ProvidersListPtr list = listOf({remote(QString())});
    list->current()->setCurrentPath(QStringLiteral("C:/Docs/"), true);
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("Target folder"), QMessageBox::Ok);
    EXPECT_EQ(vfs::getExistingDirectory(QStringLiteral("Target folder"), QStringLiteral("Computer"),
                                        QStringLiteral("System caption"), QString(), list, nullptr),
              QStringLiteral("C:/Docs/"));
    answerer.expect(QStringLiteral("Target folder"), QMessageBox::Cancel);
    EXPECT_EQ(
        vfs::getExistingDirectory(QStringLiteral("Target folder"), QString(), QString(), QString(), list, nullptr),
        QString());
}

TEST_F(Choosers, InitialPathsStartTheSystemDialogs)
{
    struct Case {
        const char* chooser;
        const char* initial;
        const char* start;
    };
    const Case cases[] = {
        {"file", "/data/in/", "/data/in/"},            // a folder item
        {"file", "/data/in/a.img", "/data/in/a.img"},  // a file item: its full path
        {"files", "/data/in/a.img", "/data/in/"},      // the folder of the item
        {"folder", "/data/in", "/data/in/"},           // always a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chooser) + " " + c.initial);
        g_calls.clear();
        const QString initial = QString::fromLatin1(c.initial);
        const QString chooser = QString::fromLatin1(c.chooser);
        if (chooser == QLatin1String("file"))
            vfs::getFileName(true, false, QStringLiteral("C"), QStringLiteral("A (*.a);;B (*.b)"), initial, {},
                             nullptr);
        else if (chooser == QLatin1String("files"))
            vfs::getOpenFileNames(QStringLiteral("C"), QString(), initial, {}, nullptr);
        else
            vfs::getExistingDirectory(QStringLiteral("T"), QString(), QStringLiteral("C"), initial, {}, nullptr);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].start, QString::fromLatin1(c.start));
        EXPECT_EQ(g_calls[0].caption, QStringLiteral("C"));
    }
}

TEST_F(Choosers, AnswersCancelTrimmingAndOptions)
{
    // Saving: DontConfirmOverwrite only without check.
    for (bool check : {false, true}) {
        g_calls.clear();
        g_answers = {QStringLiteral("  /tmp/out.scn  ")};
        EXPECT_EQ(vfs::getFileName(false, check, QStringLiteral("Save"), QString(), QString(), {}, nullptr),
                  QStringLiteral("/tmp/out.scn"));
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].kind, QStringLiteral("save"));
        EXPECT_EQ(g_calls[0].options.testFlag(QFileDialog::DontConfirmOverwrite), !check);
    }

    // Cancel clears the file chooser's current item, not the folder chooser's.
    ProvidersListPtr list = makeLocalDataProvidersList();
    EXPECT_EQ(
        vfs::getFileName(true, false, QStringLiteral("Open"), QString(), QStringLiteral("/tmp/a.txt"), list, nullptr),
        QString());
    EXPECT_EQ(itemFullPath(list->current()->currentItem()), QString());
    EXPECT_EQ(
        vfs::getExistingDirectory(QStringLiteral("T"), QString(), QString(), QStringLiteral("/tmp/"), list, nullptr),
        QString());
    EXPECT_EQ(list->current()->currentItem().folderPath, QStringLiteral("/tmp/"));
    g_calls.clear();
    EXPECT_TRUE(vfs::getOpenFileNames(QStringLiteral("O"), QString(), QString(), list, nullptr).isEmpty());
    EXPECT_EQ(list->current()->currentItem().folderPath, QStringLiteral("/tmp/"));

    // Several files come back as the system dialog gave them; the first
    // becomes the current item.
    g_answers = {QStringLiteral("/tmp/b.txt"), QStringLiteral("/tmp/c.txt")};
    EXPECT_EQ(vfs::getOpenFileNames(QStringLiteral("O"), QString(), QString(), list, nullptr),
              (QStringList{QStringLiteral("/tmp/b.txt"), QStringLiteral("/tmp/c.txt")}));
    EXPECT_EQ(itemFullPath(list->current()->currentItem()), QStringLiteral("/tmp/b.txt"));
}

TEST_F(Choosers, OpeningWithCheckAsksAgainUntilTheFileExists)
{
    testsupport::ScratchDir dir("choosers");
    const QString existing = QString::fromStdString(dir.Path() + "/here.txt");
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    g_answers = {QString::fromStdString(dir.Path() + "/missing.txt"), existing};
    EXPECT_EQ(vfs::getFileName(true, true, QStringLiteral("Open"), QString(), QString(), {}, nullptr), existing);
    EXPECT_EQ(g_calls.size(), 2u);
    // Without check the first answer stands.
    g_calls.clear();
    g_answers = {QStringLiteral("/no/such/file")};
    EXPECT_EQ(vfs::getFileName(true, false, QStringLiteral("Open"), QString(), QString(), {}, nullptr),
              QStringLiteral("/no/such/file"));
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(Choosers, NoProviderMeansNoDialog)
{
    ProvidersListPtr empty = vfs::makeProvidersList();
    EXPECT_EQ(vfs::getFileName(true, false, QStringLiteral("C"), QString(), QString(), empty, nullptr), QString());
    EXPECT_TRUE(vfs::getOpenFileNames(QStringLiteral("C"), QString(), QString(), empty, nullptr).isEmpty());
    EXPECT_EQ(vfs::getExistingDirectory(QStringLiteral("T"), QString(), QString(), QString(), empty, nullptr),
              QString());
    EXPECT_TRUE(g_calls.empty());
}

TEST(ProviderLists, LocalListsAreNewAndEmptyPathsAreEmpty)
{
    ProvidersListPtr a = makeLocalDataProvidersList();
    ProvidersListPtr b = makeLocalDataProvidersList();
    ASSERT_EQ(a->count(), 1u);
    EXPECT_TRUE(a->current()->isLocal());
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a->current() == b->current());
    EXPECT_TRUE(makeDataProvidersList(true)->current()->isLocal());
    // The engine's computers of the drive list: the local one at least.
    if_ptr<IRDriveArray> array(CreateDriveArray());
    CDriveListManager::instance().setDriveArrayForTest(array.get());
    EXPECT_GE(makeDataProvidersList(false)->count(), 1u);
    CDriveListManager::instance().setDriveArrayForTest(nullptr);

    EXPECT_TRUE(vfsPathIsEmpty(VirtualPath(QString())));
    EXPECT_TRUE(vfsPathIsEmpty(VirtualPath(ProviderPtr(), QString())));
    EXPECT_FALSE(vfsPathIsEmpty(VirtualPath(QStringLiteral("/"))));
}

}  // namespace
