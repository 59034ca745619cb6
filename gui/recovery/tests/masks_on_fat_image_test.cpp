// Masks made with the "Define File Mask" dialog, applied to the found-file
// view of a real FAT image (mkfs.fat and mtools, modification times set
// with touch and kept by mcopy -m, two files removed with mdel), show
// exactly the files that the same extension, wildcard, regular-expression,
// size, date and deleted rules select from The Sleuth Kit's listing of the
// image (fls -r -p -l).
//
// The view is filled from the FAT enumerator the way the drive files task
// imports an enumeration (the task itself is not bound here).
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <QDate>
#include <QTest>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fat/fat_handler.h"
#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/tests/fs_enum_listing.h"
#include "engine/scan/tests/tool_support.h"
#include "gui/fsview/real_fs.h"
#include "gui/fsview/tests/fake_fs_enum.h"
#include "gui/recovery/mask_dialog.h"
#include "gui/testing/modal_box_answerer.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scratch_dir.h"

namespace {

using namespace file_system;

// Files with mixed-case names (so each gets a long name entry, which fls
// and the enumerator both read), sizes and modification times; the last
// two are deleted again.
const char* const kMakeImage = R"(set -eu
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C.UTF-8
cd "$1"
mkdir -p src
rm -f masks.img
mkfs.fat -F 16 -s 1 -n QMMASKS -i 45454545 -C masks.img 8192 >/dev/null
mmd -i masks.img ::/Docs ::/Docs/Old ::/Music
put() { # name size date target
    head -c "$2" /dev/urandom > "src/$1"
    touch -d "$3" "src/$1"
    mcopy -m -i masks.img "src/$1" "$4"
}
put ReadMe.txt 100 "2021-01-10 10:00:00" ::/
put Song.wav 3000 "2021-02-20 11:30:00" ::/
put Tune.MID 1500 "2022-06-01 08:00:00" ::/
put Photo.JPG 20000 "2022-06-15 12:00:00" ::/
put Data.bin 0 "2024-05-05 05:05:04" ::/
put Gone.txt 300 "2021-05-05 09:00:00" ::/
put Report.doc 5000 "2023-03-03 23:58:00" ::/Docs/
put Notes.txt 700 "2023-03-04 00:00:02" ::/Docs/
put Removed.wav 800 "2022-02-02 14:00:00" ::/Docs/
put Archive.zip 65536 "2020-12-31 23:59:58" ::/Docs/Old/
put Song2.wav 10 "2023-07-07 07:07:06" ::/Docs/Old/
put Track.mid 4096 "2024-01-01 00:00:00" ::/Music/
put Cover.jpeg 12345 "2024-01-02 16:00:00" ::/Music/
mdel -i masks.img ::/Gone.txt ::/Docs/Removed.wav
echo ok
)";

struct ListedFile {
    std::string path;
    std::string name;
    long long size;
    std::string modified;  // "YYYY-MM-DD hh:mm:ss", UTC
    bool deleted;
};

std::vector<ListedFile> flsFiles(const std::string& image)
{
    std::vector<ListedFile> out;
    for (const scan_tests::FlsLine& l :
         scan_tests::FlsLines(scan_tests::RunTool("TZ=UTC fls -r -p -l '" + image + "' 2>/dev/null"))) {
        if (l.kind != "r/r") continue;
        const std::vector<std::string>& fields = l.fields;
        if (fields.size() < 6 || fields[0].find("(Volume Label Entry)") != std::string::npos || fields[0][0] == '$')
            continue;
        const std::string& path = fields[0];
        const size_t slash = path.rfind('/');
        out.push_back({path, slash == std::string::npos ? path : path.substr(slash + 1), std::stoll(fields[5]),
                       fields[1].substr(0, 19), l.deleted});
    }
    return out;
}

std::string lower(std::string text)
{
    for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The files the view shows, by path relative to the volume's root.
std::set<std::string> shownFiles(CRealFS& view)
{
    std::set<std::string> out;
    std::vector<CFolderContainer*> stack{view.rootContainer()};
    while (!stack.empty()) {
        CFolderContainer* folder = stack.back();
        stack.pop_back();
        if (folder->index == nullptr) continue;
        for (int64_t id : folder->index->shownFolders)
            if (CFolderContainer* child = view.findFolder(id)) stack.push_back(child);
        for (int64_t id : folder->index->shownFiles) {
            QString path;
            view.filePath(id, &path, false, false);
            out.insert(path.toStdString());
        }
    }
    return out;
}

// What the dialog makes of its controls, set by a case.
struct MaskCase {
    const char* what;
    std::function<void(CMaskDialog&)> set;
    std::function<bool(const ListedFile&)> selects;
};

TEST(MasksOnFatImage, DialogMasksShowWhatTheSameRulesSelectFromFls)
{
    REQUIRE_TOOLS("fls", "mkfs.fat", "mcopy", "mmd", "mdel", "touch");
    testsupport::ScratchDir scratch;
    {
        std::ofstream script(scratch.Path() + "/make.sh");
        script << kMakeImage;
    }
    ASSERT_EQ(scan_tests::RunTool("bash '" + scratch.Path() + "/make.sh' '" + scratch.Path() + "'"), "ok\n");
    const std::string image = scratch.Path() + "/masks.img";

    const std::vector<uint8_t> bytes = testsupport::ReadWholeFile(image);
    ASSERT_GT(bytes.size(), 512u);
    if_ptr<IRIO> volume(CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), true));
    ASSERT_TRUE(volume);
    if_ptr<IRInfosRW> infos(new enum_tests::CVolumeInfos(volume.get()));
    CRFsHandler& handler = GetFatHandler();
    ASSERT_TRUE(handler.Recognize(infos.get(), volume.get()));
    handler.AfterRecognize(infos.get());
    if_ptr<IRFsEnum> source(static_cast<IRFsEnum*>(handler.CreateFsObject(nullptr, infos.get())));
    ASSERT_TRUE(source);
    const auto* enumInfo = static_cast<const SFsEnumInfo*>(source->GetEnumInfo());
    ViewPtr view = makeRealView(int(enumInfo->locatorSize));
    fsview_test::importAll(*view, *source.get());
    auto& real = *static_cast<CRealFS*>(view.get());

    const std::vector<ListedFile> listed = flsFiles(image);
    ASSERT_EQ(listed.size(), 13u);
    int deleted = 0;
    for (const ListedFile& f : listed) deleted += f.deleted ? 1 : 0;
    ASSERT_EQ(deleted, 2);

    auto extension = [](std::initializer_list<const char*> list) {
        std::vector<std::string> ends;
        for (const char* e : list) ends.push_back(std::string(".") + e);
        return [ends](const ListedFile& f) {
            for (const std::string& e : ends)
                if (endsWith(lower(f.name), e)) return true;
            return false;
        };
    };
    auto advanced = [](CMaskDialog& d) {
        d.show();
        if (!d.isAdvancedVisible()) d.advancedButton()->click();
    };
    const MaskCase cases[] = {
        {"all files", [](CMaskDialog&) {}, [](const ListedFile&) { return true; }},
        {"extensions, any case",
         [](CMaskDialog& d) {
             d.nameMask()->setMaskType(CFileNameMask::kExtensions);
             d.nameMask()->setMaskText(QStringLiteral(" txt; WAV;"));
         },
         extension({"txt", "wav"})},
        {"extensions, match case",
         [](CMaskDialog& d) {
             d.nameMask()->setMaskType(CFileNameMask::kExtensions);
             d.nameMask()->setMaskText(QStringLiteral("mid;JPG"));
             d.matchCaseCheck()->setChecked(true);
         },
         [](const ListedFile& f) { return endsWith(f.name, ".mid") || endsWith(f.name, ".JPG"); }},
        {"wildcards",
         [](CMaskDialog& d) {
             d.nameMask()->setMaskType(CFileNameMask::kWildcards);
             d.nameMask()->setMaskText(QStringLiteral("*.jp*g; s?ng*; "));
         },
         [](const ListedFile& f) {
             return fnmatch("*.jp*g", f.name.c_str(), FNM_CASEFOLD) == 0 ||
                    fnmatch("s?ng*", f.name.c_str(), FNM_CASEFOLD) == 0;
         }},
        {"the dialog's own regular expression",
         [](CMaskDialog& d) {
             d.nameMask()->setMaskType(CFileNameMask::kRegularExpression);
             d.nameMask()->setMaskText(QStringLiteral("^(?>.*)(?<!wav|mid)"));
         },
         [](const ListedFile& f) { return !endsWith(lower(f.name), "wav") && !endsWith(lower(f.name), "mid"); }},
        {"a case-sensitive regular expression found anywhere in the name",
         [](CMaskDialog& d) {
             d.nameMask()->setMaskType(CFileNameMask::kRegularExpression);
             d.nameMask()->setMaskText(QStringLiteral("o[a-z]*\\.(doc|zip|txt)"));
             d.matchCaseCheck()->setChecked(true);
         },
         [](const ListedFile& f) { return f.name == "Report.doc" || f.name == "Notes.txt" || f.name == "Gone.txt"; }},
        {"sizes from 1000 up to 12345 bytes, both inclusive",
         [&](CMaskDialog& d) {
             advanced(d);
             d.sizeMask()->setSizeFromChecked(true);
             d.sizeMask()->setSizeFrom(1000);
             d.sizeMask()->setSizeUpToChecked(true);
             d.sizeMask()->setSizeUpTo(12345);
         },
         [](const ListedFile& f) { return f.size >= 1000 && f.size <= 12345; }},
        {"sizes below 1000 bytes only",
         [&](CMaskDialog& d) {
             advanced(d);
             d.sizeMask()->setSizeUpToChecked(true);
             d.sizeMask()->setSizeUpTo(999);
         },
         [](const ListedFile& f) { return f.size <= 999; }},
        {"modified between two dates, whole days",
         [&](CMaskDialog& d) {
             advanced(d);
             d.dateMask()->setDateMaskChecked(true);
             d.dateMask()->setDateKind(0);
             d.dateMask()->setIntervalKind(2);
             d.dateMask()->setBeginDate(QDate(2022, 1, 1));
             d.dateMask()->setEndDate(QDate(2023, 3, 3));
         },
         [](const ListedFile& f) { return f.modified >= "2022-01-01" && f.modified < "2023-03-04"; }},
        {"a size range and a date with the advanced group hidden: neither counts",
         [](CMaskDialog& d) {
             d.sizeMask()->setSizeFromChecked(true);
             d.sizeMask()->setSizeFrom(1 << 30);
             d.dateMask()->setDateMaskChecked(true);
         },
         [](const ListedFile&) { return true; }},
        {"deleted files only", [](CMaskDialog& d) { d.existingCheck()->setChecked(false); },
         [](const ListedFile& f) { return f.deleted; }},
        {"existing files only, wav",
         [](CMaskDialog& d) {
             d.deletedCheck()->setChecked(false);
             d.nameMask()->setMaskType(CFileNameMask::kExtensions);
             d.nameMask()->setMaskText(QStringLiteral("wav"));
         },
         [](const ListedFile& f) { return !f.deleted && endsWith(lower(f.name), ".wav"); }},
    };
    for (const MaskCase& c : cases) {
        CMaskDialog dialog{CFileFilterCriteria()};
        c.set(dialog);
        dialog.validateAndAccept();
        ASSERT_EQ(dialog.result(), QDialog::Accepted) << c.what;
        CFileFilterCriteria criteria;
        dialog.getCriteria(criteria);
        ASSERT_TRUE(view->applyFilterLocked(criteria)) << c.what;
        std::set<std::string> expected;
        for (const ListedFile& f : listed)
            if (c.selects(f)) expected.insert(f.path);
        EXPECT_FALSE(expected.empty()) << c.what;
        EXPECT_EQ(shownFiles(real), expected) << c.what;
    }
}

}  // namespace
