/*
 * Reads file type lists from XML, writes them back and compares the trees that result. The helper
 * read() goes from bytes to a list, and dump() turns a list into text, so that one string
 * comparison covers a whole tree. Bad input ends in one of three ways: no document, a document
 * without a list, or a CParserException. The fixture supplies a scratch folder for the tests that
 * save; lists read from version 1 are saved as version 2.
 */
#include "gui/fsview/file_type_xml.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "testsupport/scratch_dir.h"

namespace {

using namespace FileTypeParser;

// Null can mean either that there is no document or that the document has no list; tests that must
// tell these apart call ReadFileTypeList() themselves. The list is shared, so it outlives the
// document, which is destroyed on return. A CParserException passes through to the caller.
std::shared_ptr<CFileTypeList> read(const QByteArray& xml)
{
    std::unique_ptr<IFileTypeListDocument> doc = ReadFileTypeList(xml.constData(), xml.size());
    return doc ? doc->fileTypeList() : nullptr;
}

// The list's tree as text, node for node: kind, row and every field.
void dump(const FileTypeHierarchyNode* node, QString& out, int depth)
{
    // Two blanks for each level, then kind and row: 3 is the list, 0 a type, 1 a group and 2 a
    // signature. The row is the node's own field, so a wrong number shows up against its place in
    // the text.
    out += QString(depth * 2, u' ') + QString::number(node->kind) + u'@' + QString::number(node->row);
    // The kind decides which class the node is cast to. The list itself has no further fields and
    // takes the default branch.
    switch (node->kind) {
    case kFileTypeNode: {
        const auto* t = static_cast<const CFileType*>(node);
        out += QStringLiteral(" id=%1 g=%2 d=%3 e=%4 f=%5")
                   .arg(t->id())
                   .arg(t->group(), t->description(), t->extension())
                   .arg(t->features());
        break;
    }
    case kGroupNode: {
        const auto* g = static_cast<const CSignatureGroup*>(node);
        out += QStringLiteral(" pos=%1 or=%2").arg(g->position()).arg(g->isOr());
        break;
    }
    case kSignatureNode: {
        const auto* s = static_cast<const CSignature*>(node);
        out += QStringLiteral(" %1..%2 len=%3 %4")
                   .arg(s->range().first)
                   .arg(s->range().second)
                   .arg(s->length())
                   .arg(s->text());
        break;
    }
    default:
        break;
    }
    out += u'\n';
    for (int i = 0; i < node->childCount(); ++i) {
        // The parent link does not appear in the text, so it is checked here on the way down.
        EXPECT_EQ(node->child(i)->parent, node);
        dump(node->child(i), out, depth + 1);
    }
}

QString dump(const CFileTypeList& list)
{
    QString out;
    dump(&list, out, 0);
    return out;
}

class FileTypeXmlFile : public ::testing::Test {
protected:
    VirtualPathPtr at(const char* name) const
    {
        return VirtualPath::make(QString::fromStdString(dir.Path()) + u'/' + QLatin1String(name));
    }
    // A file that cannot be opened gives empty bytes, so a failed save shows up in the checks on
    // the text.
    QByteArray contents(const char* name) const
    {
        QFile file(QString::fromStdString(dir.Path()) + u'/' + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // gtest makes a new fixture object for each test, so no test sees files that another one
    // wrote.
    testsupport::ScratchDir dir{"qm-filetypes-xml"};
};

// In a raw string the compiler leaves \x01 and \xff alone, so the reader gets the escapes as text
// and has to decode them itself.
const char kVersion2[] = R"(<?xml version="1.0"?>
<FileTypeList version="2.0">
 <FileType id="50001" group="Scans" description="Scan &amp; Co" features="TXT_ANSI | 0x40" extension="qsc|qsx">
  <Begin combine="OR">
   <Signature offset="0">QSC\x01</Signature>
   <AND><Signature from="4" to="512">\xff\xfe</Signature><OR><Signature>A</Signature></OR></AND>
   <Signature>   </Signature>
   <Signature></Signature>
  </Begin>
  <End combine="AND"><Signature offset="4">TAIL</Signature></End>
 </FileType>
 <FileType id="50002" group="Scans"/>
 <Other><FileType id="7" group="ignored"/></Other>
</FileTypeList>)";

TEST_F(FileTypeXmlFile, Version2ReadsAndWritesBackNodeForNode)
{
    auto list = read(kVersion2);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->formatVersion(), 2);
    // The AND group follows QSC in the XML but takes row 0, since subgroups come before
    // signatures. TXT_ANSI | 0x40 is 4096 + 64 = 4160, and of qsc|qsx only the first extension is
    // kept. Three blanks are a real signature of length 3, while the empty one is dropped. Type
    // 50002 has both groups although its element is empty, and the type inside Other is ignored.
    const QString expected =
        "3@0\n"
        "  0@0 id=50001 g=Scans d=Scan & Co e=qsc f=4160\n"
        "    1@0 pos=1 or=1\n"
        "      1@0 pos=0 or=0\n"
        "        1@0 pos=0 or=1\n"
        "          2@0 0..0 len=1 A\n"
        "        2@1 4..512 len=2 \\xff\\xfe\n"
        "      2@1 0..0 len=4 QSC\\x01\n"
        "      2@2 0..0 len=3 \\x20\\x20\\x20\n"
        "    1@1 pos=2 or=0\n"
        "      2@0 4..4 len=4 TAIL\n"
        "  0@1 id=50002 g=Scans d= e= f=0\n"
        "    1@0 pos=1 or=1\n"
        "    1@1 pos=2 or=1\n";
    EXPECT_EQ(dump(*list), expected);

    ASSERT_TRUE(saveUserFileTypes(at("types.xml"), list));
    const QByteArray written = contents("types.xml");
    EXPECT_TRUE(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << written.constData();
    // The ampersand is escaped again, and the features appear in the form FormatFeatures gives
    // them, 0x040 rather than the 0x40 that was read.
    EXPECT_TRUE(written.contains(
        "<FileType id=\"50001\" group=\"Scans\" description=\"Scan &amp; Co\" features=\"TXT_ANSI | 0x040\" extension=\"qsc\">"));
    EXPECT_TRUE(written.contains("<Begin combine=\"OR\">"));
    EXPECT_TRUE(written.contains("<Signature>A</Signature>"));  // (0, 0): no position
    EXPECT_TRUE(written.contains("<Signature from=\"4\" to=\"512\">\\xff\\xfe</Signature>"));
    EXPECT_TRUE(written.contains("<Begin combine=\"OR\"/>"));  // the empty groups of 50002
    EXPECT_TRUE(written.contains("<End combine=\"OR\"/>"));
    auto again = read(written);
    ASSERT_TRUE(again);
    // The same expected text serves both reads, so saving must not lose or reorder anything that
    // dump() shows.
    EXPECT_EQ(dump(*again), expected);
}

TEST_F(FileTypeXmlFile, Version1CountsBecomeOrGroupsAndAreWrittenAsVersion2)
{
    const QByteArray xml = R"(<FileTypeList>
 <FileType id="50010" group="Old">
  <Signature count="2">ABCD</Signature>
  <Signature count="3">ABCD</Signature>
  <Signature offset="-2" from="end">ZZ</Signature>
  <Signature offset="8" from="END">B</Signature>
  <Signature/>
 </FileType>
</FileTypeList>)";
    auto list = read(xml);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->formatVersion(), 1);
    // No version attribute means version 1. A count of 2 cuts the four bytes of ABCD into AB and
    // CD, alternatives in an OR group; a count of 3 does not divide four bytes, and that signature
    // is missing from the result. Only the lower-case "end" leads to the end group: with "END" the
    // B stays in the begin group at offset 8. The empty signature is kept here.
    const QString expected =
        "3@0\n"
        "  0@0 id=50010 g=Old d= e= f=0\n"
        "    1@0 pos=1 or=0\n"
        "      1@0 pos=0 or=1\n"
        "        2@0 0..0 len=2 AB\n"
        "        2@1 0..0 len=2 CD\n"
        "      2@1 8..8 len=1 B\n"
        "      2@2 0..0 len=0 \n"
        "    1@1 pos=2 or=0\n"
        "      2@0 -2..-2 len=2 ZZ\n";
    EXPECT_EQ(dump(*list), expected);
    ASSERT_TRUE(saveUserFileTypes(at("v1.xml"), list));
    const QByteArray written = contents("v1.xml");
    EXPECT_TRUE(written.contains("<FileTypeList version=\"2.0\">"));
    EXPECT_TRUE(written.contains("<OR>"));
    auto again = read(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->formatVersion(), 2);
    // Version 2 drops the empty signature and reads the groups as written.
    EXPECT_EQ(dump(*again), QString(expected).replace("      2@2 0..0 len=0 \n", "").replace("3@0\n", "3@0\n"));
}

TEST_F(FileTypeXmlFile, FailureTable)
{
    // The document and list flags are compared only when nothing is thrown; in rows that name an
    // exception, the message alone is checked.
    struct Case {
        const char* xml;
        const char* exception;  // null: no exception
        bool document;
        bool list;
    };
    // XML that cannot be parsed, empty input and an unknown encoding give no document. The version
    // is matched exactly, so "2.0 " with a blank gives no list, whereas an empty version does give
    // one. An empty id counts as a missing one, and a signature with from also needs to.
    const Case cases[] = {
        {"<FileTypeList", nullptr, false, false},
        {"", nullptr, false, false},
        {"<?xml version=\"1.0\" encoding=\"x-unknown\"?><FileTypeList/>", nullptr, false, false},
        {"<Other/>", "Root element is not <FileTypeList>", true, false},
        {"<FileTypeList version=\"3.0\"/>", nullptr, true, false},
        {"<FileTypeList version=\"2.0 \"/>", nullptr, true, false},
        {"<FileTypeList version=\"\"/>", nullptr, true, true},
        {"<FileTypeList version=\"2.0\"><FileType group=\"g\"/></FileTypeList>", "Attribute id not found", true, false},
        {"<FileTypeList version=\"2.0\"><FileType id=\"\" group=\"g\"/></FileTypeList>", "Attribute id not found", true,
         false},
        {"<FileTypeList><FileType id=\"1\"/></FileTypeList>", "Attribute group not found", true, false},
        {"<FileTypeList version=\"2.0\"><FileType id=\"1\" group=\"g\"><Begin><Signature from=\"1\">A</Signature>"
         "</Begin></FileType></FileTypeList>",
         "Attribute to not found", true, false},
        {"<FileTypeList version=\"2.0\"><FileType id=\"1\" group=\"g\" features=\"BAD\"/></FileTypeList>",
         "Failed to parse expression: BAD", true, false},
    };
    for (const Case& c : cases) {
        const QByteArray xml(c.xml);
        // Both calls stand inside the try, so a row holds whichever of the two throws.
        try {
            auto doc = ReadFileTypeList(xml.constData(), xml.size());
            EXPECT_EQ(c.exception, nullptr) << c.xml;
            EXPECT_EQ(doc != nullptr, c.document) << c.xml;
            if (doc) {
                EXPECT_EQ(doc->fileTypeList() != nullptr, c.list) << c.xml;
            }
        } catch (const CParserException& e) {
            ASSERT_NE(c.exception, nullptr) << c.xml;
            EXPECT_EQ(e.message(), QString::fromLatin1(c.exception));
        }
    }
}

TEST_F(FileTypeXmlFile, SecondBeginDropsTheTypeUnlessTheFirstWasEmpty)
{
    auto list = read(R"(<FileTypeList version="2.0">
 <FileType id="1" group="g"><Begin/><Begin><Signature>A</Signature></Begin></FileType>
 <FileType id="2" group="g"><Begin><Signature>A</Signature></Begin><Begin/></FileType>
 <FileType id="3" group="g"><End><Signature>B</Signature></End><End><Signature>C</Signature></End></FileType>
 <FileType id="4" group="g" extension="jpg|jpeg"/>
</FileTypeList>)");
    ASSERT_TRUE(list);
    // Type 1 stays, because its first Begin was empty and the second could take its place. Types 2
    // and 3 are dropped for a second Begin or End after a filled one, even though the second Begin
    // of type 2 is empty. Type 4 has no groups and moves up to row 1.
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->types()[0]->id(), 1u);
    EXPECT_EQ(list->types()[0]->beginGroup()->childCount(), 1);
    // A Begin element without combine is read as AND, unlike the group of a type that has no Begin
    // element, which is OR.
    EXPECT_FALSE(list->types()[0]->beginGroup()->isOr());
    EXPECT_EQ(list->types()[1]->id(), 4u);
    EXPECT_EQ(list->types()[1]->extension(), QStringLiteral("jpg"));
    EXPECT_EQ(list->types()[1]->row, 1);
}

TEST_F(FileTypeXmlFile, HostileDocumentsEndCleanly)
{
    QByteArray nested = "<FileTypeList version=\"2.0\"><FileType id=\"1\" group=\"g\"><Begin>";
    // Ten thousand open groups go far beyond the nesting the reader accepts, so the answer is no
    // document at all rather than a shortened tree.
    for (int i = 0; i < 10000; ++i) nested += "<AND>";
    nested += "<Signature>A</Signature>";
    for (int i = 0; i < 10000; ++i) nested += "</AND>";
    nested += "</Begin></FileType></FileTypeList>";
    EXPECT_EQ(ReadFileTypeList(nested.constData(), nested.size()), nullptr);

    // Just inside the bound: a root, a type, Begin and 60 nested groups.
    QByteArray deep = "<FileTypeList version=\"2.0\"><FileType id=\"1\" group=\"g\"><Begin>";
    // With the signature inside, the elements nest 1 + 1 + 1 + 60 + 1 = 64 deep.
    for (int i = 0; i < 60; ++i) deep += "<OR>";
    deep += "<Signature>A</Signature>";
    for (int i = 0; i < 60; ++i) deep += "</OR>";
    deep += "</Begin></FileType></FileTypeList>";
    auto list = read(deep);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->childCount(), 1);

    QByteArray big = "<FileTypeList version=\"2.0\"><FileType id=\"1\" group=\"";
    // Size alone is no reason to refuse: a single attribute of 10 MiB must arrive whole, not cut
    // short.
    big += QByteArray(10 * 1024 * 1024, 'g');
    big += "\"/></FileTypeList>";
    list = read(big);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->types()[0]->group().size(), 10 * 1024 * 1024);

    // Each entity from b to i repeats the one before it ten times. Those eight steps would turn
    // the group attribute into 10^8 copies of a, so the document has to be refused instead of
    // expanded.
    const QByteArray laughs = R"(<?xml version="1.0"?>
<!DOCTYPE FileTypeList [
 <!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">
 <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
 <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
 <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
 <!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
 <!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">
 <!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">
 <!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">
 <!ENTITY i "&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;">
]>
<FileTypeList version="2.0"><FileType id="1" group="&i;"/></FileTypeList>)";
    EXPECT_EQ(ReadFileTypeList(laughs.constData(), laughs.size()), nullptr);

    // An external entity is never fetched: the file it names stays unread
    // and its reference yields nothing.
    QFile secret(QString::fromStdString(dir.Path()) + "/secret.txt");
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("SECRET");
    // Closing writes out the buffered text, so the file has its content before the document that
    // names it is parsed.
    secret.close();
    const QByteArray external =
        "<?xml version=\"1.0\"?><!DOCTYPE FileTypeList [<!ENTITY x SYSTEM \"file://" + secret.fileName().toUtf8() +
        "\">]><FileTypeList version=\"2.0\"><FileType id=\"1\" group=\"g\" "
        "description=\"d\"><Begin><Signature>A&x;</Signature></Begin></FileType></FileTypeList>";
    // No document, no list and an exception are all accepted here; the one thing that fails the
    // test is the file's text among the signature bytes.
    try {
        auto doc = ReadFileTypeList(external.constData(), external.size());
        if (doc && doc->fileTypeList()) {
            for (const auto& type : doc->fileTypeList()->types())
                EXPECT_FALSE(type->beginGroup()->signatures()[0]->bytes().contains("SECRET"));
        }
    } catch (const CParserException&) {
    }
}

// A missing path, a missing list and a folder that does not exist are all reported by the return
// value, not by an exception.
TEST_F(FileTypeXmlFile, SavingAnswersFalseWithoutAPlaceToWrite)
{
    auto list = std::make_shared<CFileTypeList>();
    list->clear();
    EXPECT_FALSE(saveUserFileTypes(nullptr, list));
    EXPECT_FALSE(saveUserFileTypes(at("x.xml"), nullptr));
    // Saving does not create the folder on the way.
    EXPECT_FALSE(saveUserFileTypes(at("missing-folder/x.xml"), list));
    EXPECT_TRUE(saveUserFileTypes(at("empty.xml"), list));
    // A list without types is still a complete document: it reads back as a list with no children,
    // not as null.
    auto again = read(contents("empty.xml"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->childCount(), 0);
}

}  // namespace
