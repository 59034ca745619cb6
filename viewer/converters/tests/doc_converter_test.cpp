/*
 * Converts a sample Word document and checks the page's words, its bold and italic marks and its
 * picture, then compares the words with those found by the wvHtml program. Pages are parsed and
 * their whitespace folded by Words, so line breaks and layout in the markup do not matter. The
 * other tests feed input that holds no readable document and follow the process's standard output
 * through a conversion that succeeds and one that fails.
 */
#include "viewer/converters/doc_converter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "viewer/converters/lsan_suppressions.h"
#include "viewer/converters/memory_file.h"
#include "viewer/converters/tests/converter_test_support.h"

using namespace converter_test;

// LeakSanitizer calls this function by its plain name, so it needs C linkage and must stay outside
// the anonymous namespace.
extern "C" const char* __lsan_default_suppressions() { return QM_WV_LSAN_SUPPRESSIONS; }

namespace {

// The page's visible words, whitespace runs made single spaces.
std::string Words(const std::string& text)
{
    std::string out;
    // Remembers whitespace until the next visible character. Runs thus shrink to one space and
    // none is left at either end: a space, a, two newlines, b and a space give "a b".
    bool space = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for whitespace in
        // the comparison below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A no-break space counts as a space.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            space = true;
            // Steps over the second byte of the pair; the loop steps over the first.
            ++i;
            continue;
        }
        if (c <= ' ') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += static_cast<char>(c);
    }
    return out;
}

std::string BodyText(const std::string& page)
{
    const auto bodies = ElementsNamed(ParseHtmlFile(page), "body");
    // A page without a body gives no text, so the checks on it fail instead of indexing an empty
    // vector.
    return bodies.empty() ? std::string() : Words(bodies[0].text);
}

}  // namespace

TEST(DocConverter, GivesTheDocumentsTextAsWvHtmlReadsIt)
{
    const std::string out = ScratchFolder("out");
    CMemoryFile input(ReadBytes(DataFile("letter.doc")));
    std::string resultPath;
    ASSERT_EQ(RunDocConverter(&input, "test.html", out.c_str(), resultPath), 0);
    EXPECT_EQ(resultPath, out + "/test.html");
    const std::string ours = BodyText(resultPath);
    EXPECT_NE(ours.find("Dear reader, this letter was saved by a word processor."), std::string::npos) << ours;
    EXPECT_NE(ours.find("It has a bold and an italic word."), std::string::npos) << ours;
    EXPECT_FALSE(Exists(out + "/wvHtml.xml"));  // the configuration is not left behind
    // Bold and italic runs keep their marks.
    const auto all = ParseHtmlFile(resultPath);
    ASSERT_FALSE(ElementsNamed(all, "b").empty());
    EXPECT_EQ(ElementsNamed(all, "b")[0].text, "bold");
    EXPECT_EQ(ElementsNamed(all, "i").at(0).text, "italic");
    // The inline picture is written beside the page with the original's bytes.
    const auto images = ElementsNamed(all, "img");
    ASSERT_EQ(images.size(), 1u);
    const std::string src = images[0].attributes.at("src");
    // Without a slash the name is relative to the page, so the picture must lie in the same
    // folder.
    EXPECT_EQ(src.find('/'), std::string::npos);
    EXPECT_EQ(ReadBytes(out + "/" + src), ReadBytes(DataFile("letter_picture.png")));

    // wvHtml, an independent reader, sees the same words.
    const std::string reference = out + "/reference.html";
    // The exit status also covers a program that is not installed, as the shell then reports
    // failure.
    const std::string command = "wvHtml '" + DataFile("letter.doc") + "' '" + reference + "' >/dev/null 2>&1";
    if (ReaderMissing(std::system(command.c_str()) == 0 && Exists(reference), "wvHtml (package wv)"))
        GTEST_SKIP() << "wvHtml is not installed";
    std::string theirs = BodyText(reference);
    for (const char* line : {"Dear reader, this letter was saved by a word processor.",
                             "It has a bold and an italic word.", "North", "South", "Signed at the end."}) {
        // Finding the line in the other reader's page shows that the expectation itself holds for
        // this document.
        EXPECT_NE(theirs.find(line), std::string::npos) << line;
        EXPECT_NE(ours.find(line), std::string::npos) << line;
    }
}

TEST(DocConverter, RefusesWhatIsNoWordDocumentAndMakesNoFolder)
{
    const std::string out = ScratchFolder("refused");
    // The inputs fail at different depths: no compound file at all, one without a WordDocument
    // stream, and one whose stream of that name holds 0xFF bytes.
    const struct {
        const char* label;
        Bytes file;
    } cases[] = {
        {"no storage", Bytes(3000, 'x')},
        {"no word stream", CompoundFile({{"Other", Bytes(100, 1)}})},
        {"a broken word stream", CompoundFile({{"WordDocument", Bytes(600, 0xFF)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CMemoryFile input(c.file);
        // A marker, to show that a refusal leaves the caller's path as it was.
        std::string resultPath = "untouched";
        EXPECT_EQ(RunDocConverter(&input, "test.html", out.c_str(), resultPath), 2);
        EXPECT_EQ(resultPath, "untouched");
    }
    EXPECT_FALSE(Exists(out + "/test.html"));
}

TEST(DocConverter, StandardOutputGoesBackWhereItWas)
{
    const std::string out = ScratchFolder("stdout");
    const std::string capture = out + "/captured.txt";
    std::fflush(stdout);
    // freopen gives up the old standard output, so a duplicate is kept to restore it at the end.
    const int saved = dup(1);
    ASSERT_TRUE(std::freopen(capture.c_str(), "w", stdout));
    CMemoryFile input(ReadBytes(DataFile("letter.doc")));
    std::string resultPath;
    EXPECT_EQ(RunDocConverter(&input, "test.html", out.c_str(), resultPath), 0);
    std::printf("after the conversion\n");
    // A page that cannot be made: standard output still comes back.
    CMemoryFile again(ReadBytes(DataFile("letter.doc")));
    // -1 means that the page could not be made, against 2 for input that is no Word document.
    EXPECT_EQ(RunDocConverter(&again, "test.html", "/nonexistent/quill", resultPath), -1);
    std::printf("after a failure\n");
    // Flushed before the switch, or text still buffered would go to the restored output and be
    // missing from the capture.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    const Bytes captured = ReadBytes(capture);
    // The failure says so on standard output, which has no console there.
    EXPECT_EQ(std::string(captured.begin(), captured.end()),
              "after the conversion\nCannot open file.\nafter a failure\n");
    // The printed line belongs in the capture; in the page it would mean that standard output
    // still pointed there.
    const Bytes page = ReadBytes(out + "/test.html");
    EXPECT_EQ(std::string(page.begin(), page.end()).find("after the conversion"), std::string::npos);
}
