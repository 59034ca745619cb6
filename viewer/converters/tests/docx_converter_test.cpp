/*
 * Runs the docx converter on packages put together here and on documents made by outside programs,
 * then checks the merged XML and the finished page. Convert is the common path: it takes the bytes
 * of a package, converts them into an out folder under the scratch folder and gathers
 * parsedFile.xml and the page's elements in a Converted. The tests with handmade packages look at
 * both the merged XML and the page, those with generated documents at the page's elements through
 * ElementsNamed and Texts. The latter skip themselves where a program they need is not installed.
 */
#include "viewer/converters/docx_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/converters/memory_file.h"
#include "viewer/converters/tests/ooxml_test_support.h"

using namespace converter_test;

namespace {

const char* kNamespaces = "xmlns:w=\"w\" xmlns:r=\"r\"";

// The content types of XML parts, and `more` Override elements as they stand.
std::string ContentTypes(const std::vector<std::string>& parts, const std::string& more = "")
{
    // The Default element goes by file extension, while an Override names one part, with the
    // leading slash that part names carry. The zip entries themselves are named without that
    // slash.
    std::string s = "<Types><Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    for (const std::string& p : parts)
        s += "<Override PartName=\"" + p + "\" ContentType=\"application/vnd.openxmlformats-officedocument.x+xml\"/>";
    return s + more + "</Types>";
}

// A main document of one paragraph with one run. The text goes in as it stands, so callers must
// escape it themselves.
std::string Body(const std::string& text)
{
    return std::string("<w:document ") + kNamespaces + "><w:body><w:p><w:r><w:t>" + text +
           "</w:t></w:r></w:p></w:body></w:document>";
}

// What one conversion left behind. It is filled in for failed conversions too, so that a test can
// check what they wrote.
struct Converted {
    int result = 0;
    std::string folder;
    std::string page;
    std::string parsed;  // parsedFile.xml
    std::vector<HtmlElement> elements;
};

// Converts the package into an out folder under scratch. The page's path is the one the converter
// reports, and elements stays empty when no file exists there, so a failed conversion can be
// examined without parsing anything.
Converted Convert(const std::string& scratch, const Bytes& package)
{
    Converted c;
    c.folder = scratch + "/out";
    mkdir(c.folder.c_str(), 0700);
    CMemoryFile file(package);
    c.result = RunDocxConverter(&file, "test.html", c.folder.c_str(), c.page);
    const Bytes parsed = ReadBytes(c.folder + "/parsedFile.xml");
    c.parsed.assign(parsed.begin(), parsed.end());
    if (Exists(c.page)) c.elements = ParseHtmlFile(c.page);
    return c;
}

// Joins the texts of all elements of one name, so that a single comparison covers their number,
// order and content: two cells give "cell 00|cell 01". An element's text includes that of the
// elements inside it.
std::string Texts(const std::vector<HtmlElement>& elements, const std::string& name)
{
    std::string out;
    // The bar is written once out holds something, so elements without text at the front leave no
    // trace in the result.
    for (const HtmlElement& e : ElementsNamed(elements, name)) out += (out.empty() ? "" : "|") + WithoutNbsp(e.text);
    return out;
}

TEST(DocxConverter, PartsMergedBehindTheBody)
{
    struct Case {
        const char* what;
        PackageEntries entries;
        int result;
        std::vector<std::string> inParsed;  // in this order
        std::vector<std::string> notInParsed;
    };
    // The cases turn on which declared parts are merged. A part counts when its path has a word/
    // folder in it, even below customXml, and its content type is an XML one, whatever the letter
    // case or parameters. word/settings.xml is in the zip but not declared, and other/x.xml is
    // declared but lies elsewhere, so both stay out. The main document comes first even when it is
    // listed later and is loaded whatever its declared type. The result is -1 where it is missing
    // or not well formed, or where there are no content types; a damaged further part costs only
    // itself.
    const std::vector<Case> cases = {
        {"no main document",
         {{"[Content_Types].xml", ContentTypes({"/word/styles.xml"})}, {"word/styles.xml", "<w:styles/>"}},
         -1,
         {},
         {}},
        {"a part under another folder's word/ and one before the main document",
         {{"[Content_Types].xml", ContentTypes({"/word/numbering.xml", "/word/document.xml", "/customXml/word/item.xml",
                                                "/word/document.xml", "/other/x.xml"})},
          {"word/document.xml", Body("main")},
          {"word/numbering.xml", std::string("<w:numbering ") + kNamespaces + "/>"},
          {"customXml/word/item.xml", "<item>custom</item>"},
          {"other/x.xml", "<notmerged/>"},
          {"word/settings.xml", "<w:settings/>"}},
         0,
         {"<w:body>", "main", "<w:numbering", "<item>custom</item>"},
         {"notmerged", "w:settings"}},
        {"a comment before a part's root",
         {{"[Content_Types].xml", ContentTypes({"/word/document.xml", "/word/styles.xml"})},
          {"word/document.xml", Body("main")},
          {"word/styles.xml", "<!-- leading comment --><w:styles xmlns:w=\"w\"><w:style/></w:styles>"}},
         0,
         {"main", "<!-- leading comment -->"},
         {"<w:style"}},
        {"part names that leave the package",
         {{"[Content_Types].xml", ContentTypes({"/word/document.xml", "/word/../../../word/x.xml"})},
          {"word/document.xml", Body("main")}},
         0,
         {"main"},
         {}},
        {"a part that is not well formed costs only itself",
         {{"[Content_Types].xml", ContentTypes({"/word/document.xml", "/word/styles.xml", "/word/numbering.xml"})},
          {"word/document.xml", Body("main")},
          {"word/styles.xml", "<w:styles><w:style>"},
          {"word/numbering.xml", "<w:numbering xmlns:w=\"w\"/>"}},
         0,
         {"main", "<w:numbering"},
         {"w:styles", "w:style>"}},
        {"a main document declared with a type that is not XML",
         {{"[Content_Types].xml",
           "<Types><Override PartName=\"/word/document.xml\" ContentType=\"image/png\"/></Types>"},
          {"word/document.xml", Body("main")}},
         0,
         {"main"},
         {}},
        {"a main document that is not well formed",
         {{"[Content_Types].xml", ContentTypes({"/word/document.xml"})}, {"word/document.xml", "<w:document>"}},
         -1,
         {},
         {}},
        {"only parts of an XML content type are parsed",
         {{"[Content_Types].xml",
           ContentTypes({"/word/document.xml"},
                        "<Override PartName=\"/word/media/image1.png\" ContentType=\"image/png\"/>"
                        "<Override PartName=\"/word/media/image2.tiff\" ContentType=\"image/tiff\"/>"
                        "<Override PartName=\"/word/media/image3.xml\"/>"
                        "<Override PartName=\"/word/extra.xml\" ContentType=\"Application/X-Extra+XML; v=1\"/>"
                        "<Override PartName=\"/word/plain.xml\" ContentType=\"text/xml\"/>")},
          {"word/document.xml", Body("main")},
          {"word/media/image1.png", "\x89PNG\r\n\x1a\n<binary"},
          {"word/media/image2.tiff", "II*\x00<binary"},
          {"word/media/image3.xml", "<undeclared/>"},
          {"word/extra.xml", "<extra/>"},
          {"word/plain.xml", "<plain/>"}},
         0,
         {"main", "<extra/>", "<plain/>"},
         {"undeclared"}},
        {"no content types", {{"word/document.xml", Body("main")}}, -1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same name each time: ScratchFolder empties the folder, so no case sees the files of
        // the one before.
        const std::string scratch = ScratchFolder("parts");
        const Converted out = Convert(scratch, MakePackage(scratch, c.entries));
        EXPECT_EQ(out.result, c.result);
        // Checked for failures as well: the path is reported even when the result is -1.
        EXPECT_EQ(out.page, out.folder + "/test.html");
        // Each search starts where the last piece was found, which enforces the order. A missing
        // piece leaves the position alone, so the pieces after it are still checked.
        size_t at = 0;
        for (const std::string& piece : c.inParsed) {
            const size_t found = out.parsed.find(piece, at);
            EXPECT_NE(found, std::string::npos) << piece << " in " << out.parsed;
            if (found != std::string::npos) at = found;
        }
        for (const std::string& piece : c.notInParsed) EXPECT_EQ(out.parsed.find(piece), std::string::npos) << piece;
        if (c.result == 0) {
            // One paragraph and no more: parts merged behind the body must not turn into
            // paragraphs of the page.
            EXPECT_EQ(Texts(out.elements, "p"), "main");
            // A second Override of the main document is neither loaded nor merged.
            EXPECT_EQ(out.parsed.find("<w:body>"), out.parsed.rfind("<w:body>"));
        }
    }
}

TEST(DocxConverter, DocumentTypesAreRefused)
{
    const std::string scratch = ScratchFolder("doctype");
    // This text can reach the output only if a parser loads the file through the external entity.
    const std::string secret = scratch + "/secret.txt";
    WriteBytes(secret, Bytes{'S', 'E', 'C', 'R', 'E', 'T'});
    // Listens at the address that two of the document types name, so that an attempt to fetch from
    // it is noticed at the end.
    Listener listener;
    const std::string port = std::to_string(listener.Port());
    // Content can come in through a local file, a remote entity, a remote document type or
    // nesting. In the last, x is ten times b, b is ten times a and a is ten letters, so one
    // reference would grow to 10 x 10 x 10 = 1000 letters.
    const std::vector<std::string> doctypes = {
        "<!DOCTYPE w:document [<!ENTITY x SYSTEM \"file://" + secret + "\">]>",
        "<!DOCTYPE w:document [<!ENTITY x SYSTEM \"http://127.0.0.1:" + port + "/x\">]>",
        "<!DOCTYPE w:document SYSTEM \"http://127.0.0.1:" + port + "/dtd\">",
        "<!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY x \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>",
    };
    for (const std::string& doctype : doctypes) {
        SCOPED_TRACE(doctype);
        for (const char* part : {"word/document.xml", "word/styles.xml", "word/_rels/document.xml.rels"}) {
            SCOPED_TRACE(part);
            // A new package for each pair of document type and part, as the loop below changes one
            // entry in place.
            const std::string folder = ScratchFolder("doctype_case");
            PackageEntries entries = {{"[Content_Types].xml", ContentTypes({"/word/document.xml", "/word/styles.xml"})},
                                      {"word/document.xml", Body("&amp;main")},
                                      {"word/styles.xml", "<w:styles xmlns:w=\"w\"/>"},
                                      {"word/_rels/document.xml.rels", "<Relationships/>"}};
            for (auto& e : entries)
                if (e.first == part) {
                    // The document type goes in front, and a reference to x goes right behind the
                    // root's start tag, so that a parser has a reason to expand it. The styles
                    // root closes itself and has no room for content, so its slash is dropped and
                    // an end tag is added, named by the text up to the first space: w:styles.
                    const std::string root = e.second.substr(0, e.second.find('>') + 1);
                    e.second = doctype + root.substr(0, root.size() - (root[root.size() - 2] == '/' ? 2 : 1)) + ">&x;" +
                               e.second.substr(root.size());
                    if (root[root.size() - 2] == '/') e.second += "</" + root.substr(1, root.find(' ') - 1) + ">";
                }
            const Converted out = Convert(folder, MakePackage(folder, entries));
            const Bytes page = ReadBytes(out.page);
            EXPECT_EQ(std::string(page.begin(), page.end()).find("SECRET"), std::string::npos);
            EXPECT_EQ(out.parsed.find("SECRET"), std::string::npos);
            // The value of the innermost entity: finding it would mean that the nesting was
            // expanded at least once, or the declaration copied.
            EXPECT_EQ(out.parsed.find("aaaaaaaaaa"), std::string::npos);
            EXPECT_EQ(out.parsed.find("DOCTYPE"), std::string::npos);
            // The page cannot be made without the main document, so refusing it fails the
            // conversion as a whole.
            if (std::string(part) == "word/document.xml") {
                EXPECT_EQ(out.result, -1);
            } else {
                // The relationships part only feeds the preprocessing, which
                // stops; a refused further part is left out.
                EXPECT_EQ(out.result, 0);
                EXPECT_NE(out.parsed.find("main"), std::string::npos);
            }
        }
    }
    // Asked once after all the cases, since a single connection from any of them is a failure.
    EXPECT_FALSE(listener.Connected());
}

TEST(DocxConverter, WithoutRelationshipsThePageIsStillMade)
{
    const std::string scratch = ScratchFolder("norels");
    // The package has no word/_rels/document.xml.rels, and its text is a script element in escaped
    // form.
    const Converted out = Convert(
        scratch, MakePackage(scratch, {{"[Content_Types].xml", ContentTypes({"/word/document.xml"})},
                                       {"word/document.xml",
                                        std::string("<w:document ") + kNamespaces +
                                            "><w:body><w:p><w:r><w:t>&lt;script&gt;x&lt;/script&gt;</w:t></w:r></w:p>"
                                            "</w:body></w:document>"}}));
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(out.parsed.find("textClass"), std::string::npos);  // not preprocessed
    // The escaped characters must still be escaped in the page: the HTML parser then gives them
    // back as the paragraph's text and, as checked next, finds no script element.
    EXPECT_EQ(Texts(out.elements, "p"), "<script>x</script>");
    EXPECT_TRUE(ElementsNamed(out.elements, "script").empty());
}

TEST(DocxConverter, DocumentOfPythonDocx)
{
    if (ReaderMissing(HavePythonModule("docx") && HavePythonModule("PIL"), "python3-docx and python3-pil"))
        GTEST_SKIP() << "python3-docx or python3-pil is not installed";
    const std::string scratch = ScratchFolder("pythondocx");
    const std::string doc = scratch + "/doc.docx";
    // The picture that went into the document is expected beside it as doc.docx.png; the last
    // check reads it from there.
    MakeFixture("docx", doc);
    const Converted out = Convert(scratch, ReadBytes(doc));
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(Texts(out.elements, "h1"), "Report title");
    // The bar separates ul elements, so this expects a list of its own for each bullet, not one
    // list with two items.
    EXPECT_EQ(Texts(out.elements, "ul"), "First bullet|Second bullet");
    EXPECT_EQ(Texts(out.elements, "ol"), "First number");
    EXPECT_EQ(Texts(out.elements, "td"), "cell 00|cell 01|cell 10|cell 11");
    EXPECT_TRUE(ElementsNamed(out.elements, "script").empty());
    const std::string paragraphs = Texts(out.elements, "p");
    // The tag's characters are part of the paragraph's text, which goes with the check above that
    // no script element came of them.
    EXPECT_NE(paragraphs.find("Left Right <script>"), std::string::npos) << paragraphs;
    // Texts keeps document order, so comparing positions in the joined string compares the order
    // of the paragraphs.
    EXPECT_LT(paragraphs.find("Left"), paragraphs.find("Closing words"));
    bool tabStop = false;
    // The tab is looked for as a span of fixed width: 2880 / 20 = 144 points.
    for (const HtmlElement& span : ElementsNamed(out.elements, "span"))
        if (span.attributes.count("style") && span.attributes.at("style").find("width: 144pt") != std::string::npos)
            tabStop = true;
    EXPECT_TRUE(tabStop);  // 2 inches = 2880 twentieths of a point
    const auto images = ElementsNamed(out.elements, "img");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].attributes.at("width"), "95");
    // The source is taken relative to the page's folder. Equal bytes mean that the picture was
    // copied out of the package and not encoded anew.
    EXPECT_EQ(ReadBytes(out.folder + "/" + images[0].attributes.at("src")), ReadBytes(doc + ".png"));
}

// pandoc declares its picture by an Override of the picture's own content
// type; the damaged copy adds a part cut short that the page does not need.
TEST(DocxConverter, DocumentOfPandocWithLinksListsAPictureAndACoverPage)
{
    if (ReaderMissing(HaveProgram("pandoc") && HavePythonModule("PIL"), "pandoc and python3-pil"))
        GTEST_SKIP() << "pandoc or python3-pil is not installed";
    // Both kinds go through the same checks: the damaged part must change nothing in the page.
    for (const char* kind : {"docx-pandoc", "docx-damaged"}) {
        SCOPED_TRACE(kind);
        const std::string scratch = ScratchFolder(kind);
        const std::string doc = scratch + "/doc.docx";
        MakeFixture(kind, doc);
        const Converted out = Convert(scratch, ReadBytes(doc));
        ASSERT_EQ(out.result, 0);
        const auto links = ElementsNamed(out.elements, "a");
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].attributes.at("href"), "http://example.com/page");
        EXPECT_EQ(links[0].text, "a link");
        EXPECT_EQ(ElementsNamed(out.elements, "hr").size(), 1u);  // the cover page's end
        const auto items = ElementsNamed(out.elements, "li");
        ASSERT_EQ(items.size(), 3u);
        // The text of an element includes its children's, so this exact match also shows that the
        // inner item is not nested in the outer one. Its depth shows in its left margin instead.
        EXPECT_EQ(items[0].text, "outer one");
        EXPECT_EQ(items[1].text, "inner one");
        EXPECT_EQ(items[1].attributes.at("style"), "margin-left: 2em");
        // Again one ul for each item, in the order of the document, with the inner item between
        // the two outer ones.
        EXPECT_EQ(Texts(out.elements, "ul"), "outer one|inner one|outer two");
        const std::string paragraphs = Texts(out.elements, "p");
        // The cover page's text must come before the body's, and the introduction before the
        // closing paragraph.
        EXPECT_LT(paragraphs.find("Cover"), paragraphs.find("Intro with"));
        EXPECT_LT(paragraphs.find("Intro with"), paragraphs.find("Last paragraph."));
        const auto images = ElementsNamed(out.elements, "img");
        ASSERT_EQ(images.size(), 1u);
        // Holds for the damaged copy as well: its picture must still come out whole.
        EXPECT_EQ(ReadBytes(out.folder + "/" + images[0].attributes.at("src")), ReadBytes(doc + ".png"));
    }
}

}  // namespace
