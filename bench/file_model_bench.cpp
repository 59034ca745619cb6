// Lists a folder of many files through vfs::CFileDataModel (the provider's
// listing, the item records and the display order: the row count of the
// folder) and with `ls -lU` in the same run, and prints both times side by
// side.
//
//   file_model_bench [files] [rounds]     (100000 files, 3 rounds)
//
// The folder is made under $TMPDIR (else /tmp) and removed at the end.
#include <QApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/vfs/file_data_model.h"
#include "gui/vfs/irvfs_data_provider.h"
#include "gui/vfs/path_string_helpers.h"

namespace {

double Milliseconds(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

bool MakeFiles(const std::string& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        const std::string name =
            folder + "/File_" + std::to_string((static_cast<long long>(i) * 7919) % count) + ".dat";
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0) return false;
        const std::string data(static_cast<size_t>(i % 97), 'x');
        const bool written = data.empty() || ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
        ::close(fd);
        if (!written) return false;
    }
    return true;
}

// The model's index of an OS folder, walked from the top level ("/" first).
QModelIndex Walk(vfs::CFileDataModel& model, const QString& path)
{
    QModelIndex at;
    QString rest = path;
    while (!rest.isEmpty()) {
        const QString head = rest.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : firstComponent(rest);
        rest = rest.startsWith(QLatin1Char('/')) ? rest.mid(1) : restAfterFirstComponent(rest);
        if (head.isEmpty()) continue;
        QModelIndex found;
        const int rows = model.rowCount(at);
        for (int row = 0; row < rows && !found.isValid(); ++row) {
            const QModelIndex child = model.index(row, 0, at);
            if (child.data(vfs::CFileDataModel::NameRole).toString() == head) found = child;
        }
        if (!found.isValid()) return QModelIndex();
        at = found;
    }
    return at;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    const char* tmp = std::getenv("TMPDIR");
    const std::string base = (tmp != nullptr && tmp[0] != 0) ? tmp : "/tmp";
    std::string folder = base + "/qm-model-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::printf("%d files in %s\n", files, folder.c_str());
    if (!MakeFiles(folder, files)) {
        std::perror("creating the files");
        return 1;
    }

    ProviderPtr provider = vfs::makeEngineProvider(vfs::ComputerRef{vfs::ComputerRef::OsFileSystem, nullptr, -1});
    if (provider.isNull() || provider->vfs() == nullptr) {
        std::fprintf(stderr, "no OS VFS\n");
        return 1;
    }
    const QString folderPath = QString::fromStdString(folder);
    const std::string ls = "ls -lU '" + folder + "' > /dev/null";

    std::vector<double> modelTimes;
    std::vector<double> providerTimes;
    std::vector<double> lsTimes;
    int rows = -1;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
        // A fresh model each round; the folders above are listed before the
        // clock starts, as a dialog has them when the user opens the folder.
        vfs::CFileDataModel model(provider);
        const QModelIndex at = Walk(model, folderPath);
        if (!at.isValid()) {
            std::fprintf(stderr, "the model does not reach %s\n", folder.c_str());
            failed = true;
            break;
        }
        // The provider's listing alone, for how much of it is the model's.
        QElapsedTimer timer;
        timer.start();
        int entries = 0;
        for (bool more = provider->first(folderPath + QLatin1Char('/')); more; more = provider->next()) ++entries;
        providerTimes.push_back(Milliseconds(timer));

        timer.restart();
        rows = model.rowCount(at);
        modelTimes.push_back(Milliseconds(timer));

        timer.restart();
        if (std::system(ls.c_str()) != 0) std::fprintf(stderr, "ls -lU failed\n");
        lsTimes.push_back(Milliseconds(timer));
        std::printf("round %d: model %.1f ms (%d rows), provider alone %.1f ms (%d entries), ls -lU %.1f ms\n",
                    round + 1, modelTimes.back(), rows, providerTimes.back(), entries, lsTimes.back());
    }
    if (!failed) {
        const double model = Median(modelTimes);
        const double list = Median(lsTimes);
        std::printf(
            "\nmedians of %d rounds\n| files | model rowCount (ms) | provider listing alone (ms) | ls -lU (ms) | "
            "model / ls -lU |\n|---|---|---|---|---|\n",
            rounds);
        std::printf("| %d | %.1f | %.1f | %.1f | %.2f |\n", files, model, Median(providerTimes), list,
                    list > 0 ? model / list : 0.0);
    }
    const std::string cleanup = "rm -rf '" + folder + "'";
    if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", folder.c_str());
    return failed || rows != files ? 1 : 0;
}
