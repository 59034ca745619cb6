// main of the GUI test binaries.
//
// Every test process gets folders of its own under TEST_TMPDIR (ctest runs a
// binary as several shard processes at once, so the folder carries the
// process id): HOME, the XDG folders and the registry hives point there, so
// no test reads or writes the user's settings and no two shards share a
// settings file. QT_QPA_PLATFORM defaults to offscreen; the Xvfb suites are
// run with xcb under xvfb-run. Then the application is created, with the
// Fusion style the program uses, and the modal-box guard is installed: a box
// that no answerer expects fails the running test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QM_LEAK_CHECK_HERE 1
#endif
#endif

#include "gui/testing/application_factory.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/testing/test_display.h"

namespace qm_testing {
namespace {
ApplicationFactory g_applicationFactory = nullptr;
}
void SetApplicationFactory(ApplicationFactory factory) { g_applicationFactory = factory; }
}  // namespace qm_testing

namespace {

// Waits (at most two seconds) until the process's thread count has stayed
// the same for 200 ms: threads of media and sound libraries end for a while
// after their last object went, and the leak check, which stops every
// thread, fails outright when one ends under it.
void WaitForThreadsToSettle()
{
    // GLib's thread pools (under GStreamer) keep idle threads that end on a
    // timer of their own, at any moment: they are stopped now. Looked up at
    // run time, as binaries without media do not link GLib themselves.
    using SetMaxUnused = void (*)(int);
    using StopUnused = void (*)();
    if (auto set = reinterpret_cast<SetMaxUnused>(dlsym(RTLD_DEFAULT, "g_thread_pool_set_max_unused_threads"))) set(0);
    if (auto stop = reinterpret_cast<StopUnused>(dlsym(RTLD_DEFAULT, "g_thread_pool_stop_unused_threads"))) stop();
    const QDir tasks(QStringLiteral("/proc/self/task"));
    qsizetype last = -1;
    int steady = 0;
    for (int i = 0; i < 100 && steady < 10; ++i) {
        const qsizetype count = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        steady = count == last ? steady + 1 : 0;
        last = count;
        usleep(20 * 1000);
    }
}

std::string TestRoot()
{
    const char* tmp = std::getenv("TEST_TMPDIR");
    std::string base = (tmp != nullptr && tmp[0] != '\0') ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/gui-home-" + std::to_string(getpid());
}

bool MakeFolder(const std::string& path, QFile::Permissions permissions)
{
    const QString name = QString::fromStdString(path);
    if (!QDir().mkpath(name)) return false;
    return QFile::setPermissions(name, permissions);
}

bool SetUpFolders(const std::string& root)
{
    // A folder left by an earlier process with the same id is not reused.
    QDir(QString::fromStdString(root)).removeRecursively();
    const QFile::Permissions privateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    struct Place {
        const char* variable;
        const char* folder;
    };
    const Place places[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_RUNTIME_DIR", "runtime"},
        {"QM_REGISTRY_HKCU_DIR", "registry/hkcu"},
        {"QM_REGISTRY_HKLM_DIR", "registry/hklm"},
    };
    for (const Place& place : places) {
        const std::string path = root + "/" + place.folder;
        if (!MakeFolder(path, privateFolder)) {
            std::fprintf(stderr, "gui tests: cannot create %s\n", path.c_str());
            return false;
        }
        setenv(place.variable, path.c_str(), 1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    const std::string root = TestRoot();
    if (!SetUpFolders(root)) return 1;

    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || platform[0] == '\0') {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else if (std::string(platform) == "xcb" && !qm_testing::XServerReachable()) {
        // Without an X server the xcb platform would abort the process; the
        // suites that need one report it themselves (qm_testing::RequireXServer).
        qm_testing::NoteMissingXServer();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    int rc = 0;
    {
        std::unique_ptr<QApplication> app(qm_testing::g_applicationFactory != nullptr
                                              ? qm_testing::g_applicationFactory(argc, argv)
                                              : new QApplication(argc, argv));
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        qm_testing::InstallModalBoxGuard();
        rc = RUN_ALL_TESTS();
        qm_testing::RemoveModalBoxGuard();
    }
    if (rc == 0) QDir(QString::fromStdString(root)).removeRecursively();
    WaitForThreadsToSettle();
#ifdef QM_LEAK_CHECK_HERE
    // The end-of-process check, run now while no library is tearing its
    // threads down (it then does not run again at exit).
    __lsan_do_leak_check();
#endif
    return rc;
}
