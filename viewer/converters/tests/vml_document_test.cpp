// A Word document holding VML shapes, written and zipped by the test and
// converted with drawing mode 1: every w:pict becomes a div with an svg
// drawing that libxml2 parses and Qt's SVG renderer draws without a
// complaint. The drawings are written to build/<preset>/screenshots/.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "viewer/converters/docx_converter.h"
#include "gui/testing/picture_bytes.h"
#include "viewer/converters/docx_preprocess.h"
#include "viewer/converters/memory_file.h"
#include "viewer/converters/tests/ooxml_test_support.h"
#include "viewer/converters/xml_libraries.h"

using namespace converter_test;

namespace {

QStringList g_svgWarnings;

void CollectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && context.category && std::string(context.category).rfind("qt.svg", 0) == 0)
        g_svgWarnings << message;
}

QGuiApplication& Application()
{
    static int argc = 1;
    static char name[] = "vml_document_test";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication application(argc, argv);
    return application;
}

void CollectDivs(xmlNode* node, std::vector<xmlNode*>& out)
{
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(node->name)) == "div")
            out.push_back(node);
        CollectDivs(node->children, out);
    }
}

const char* kDocument =
    "<w:document xmlns:w=\"w\" xmlns:r=\"r\" xmlns:v=\"v\" xmlns:o=\"o\"><w:body>"
    "<w:p><w:r><w:t>Drawings</w:t></w:r></w:p>"
    // A rect with a text box.
    "<w:p><w:r><w:pict><v:rect id=\"r1\" style=\"position:absolute;margin-left:10pt;margin-top:10pt;width:150pt;"
    "height:40pt\" fillcolor=\"#4F81BD\" strokecolor=\"#FF0000\" strokeweight=\"2pt\"><v:textbox><w:txbxContent>"
    "<w:p><w:r><w:t>Hello from a text box</w:t></w:r></w:p></w:txbxContent></v:textbox></v:rect></w:pict></w:r></w:p>"
    // An oval.
    "<w:p><w:r><w:pict><v:oval id=\"o1\" style=\"margin-left:10pt;margin-top:10pt;width:80pt;height:40pt;z-index:2\" "
    "fillcolor=\"yellow\"/></w:pict></w:r></w:p>"
    // A line with arrows.
    "<w:p><w:r><w:pict><v:line id=\"l1\" from=\"10,10\" to=\"150,40\" strokecolor=\"#008000\" strokeweight=\"2\">"
    "<v:stroke startarrow=\"block\" endarrow=\"block\"/></v:line></w:pict></w:r></w:p>"
    // A group holding a rect and a rotated oval.
    "<w:p><w:r><w:pict><v:group style=\"width:200pt;height:100pt\" coordsize=\"200,100\">"
    "<v:rect style=\"left:0;top:0;width:80pt;height:40pt\" fillcolor=\"#FFA500\"/>"
    "<v:oval style=\"left:100pt;top:20pt;width:60pt;height:30pt;rotation:30\" fillcolor=\"#00FFFF\"/>"
    "</v:group></w:pict></w:r></w:p>"
    // A shape drawn from a shape type.
    "<w:p><w:r><w:pict><v:shapetype id=\"_x0000_t5\" coordsize=\"21600,21600\" o:spt=\"5\" adj=\"10800\" "
    "path=\"m@0,l,21600r21600,xe\"><v:formulas><v:f eqn=\"val #0\"/></v:formulas></v:shapetype>"
    "<v:shape id=\"s1\" type=\"#_x0000_t5\" style=\"width:100pt;height:60pt\" fillcolor=\"#800080\"/>"
    "</w:pict></w:r></w:p>"
    // A rect filled with a picture.
    "<w:p><w:r><w:pict><v:rect id=\"p1\" style=\"width:60pt;height:30pt\"><v:fill r:id=\"rId7\" type=\"frame\"/>"
    "</v:rect></w:pict></w:r></w:p>"
    "</w:body></w:document>";

// A small real picture for the picture fill.
std::string Png()
{
    Application();
    return qm_testing::FilledPictureBytes(8, 8, Qt::magenta, "PNG").toStdString();
}

}  // namespace

TEST(VmlDocument, DrawingModeOneMakesSvgDrawings)
{
    const std::string scratch = ScratchFolder("vml");
    const std::string types =
        "<Types><Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    const std::string rels = std::string("<Relationships><Relationship Id=\"rId7\" Type=\"") + kImageRelationshipType +
                             "\" Target=\"media/image1.png\"/></Relationships>";
    const Bytes package = MakePackage(scratch, {{"[Content_Types].xml", types},
                                                {"word/document.xml", kDocument},
                                                {"word/_rels/document.xml.rels", rels},
                                                {"word/media/image1.png", Png()}});
    const std::string folder = scratch + "/out";
    mkdir(folder.c_str(), 0700);
    CMemoryFile file(package);
    std::string page;
    InitXmlLibraries();
    {
        DocxConverter converter;
        converter.drawingMode = 1;
        EXPECT_EQ(RunDocxConversion(folder.c_str(), converter, &file, "test.html", page), 0);
    }
    TerminateXmlLibraries();

    xmlDoc* parsed = xmlReadFile((folder + "/parsedFile.xml").c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(parsed, nullptr);
    std::vector<xmlNode*> divs;
    CollectDivs(xmlDocGetRootElement(parsed), divs);
    ASSERT_EQ(divs.size(), 6u);
    const std::string text(reinterpret_cast<const char*>(ReadBytes(folder + "/parsedFile.xml").data()),
                           ReadBytes(folder + "/parsedFile.xml").size());
    EXPECT_EQ(text.find("w:pict"), std::string::npos);

    Application();
    qInstallMessageHandler(CollectWarnings);
    QImage sheet(600, 6 * 160, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (size_t i = 0; i < divs.size(); ++i) {
        SCOPED_TRACE(i);
        xmlNode* svg = xmlFirstElementChild(divs[i]);
        ASSERT_NE(svg, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(svg->name), "svg");
        xmlBuffer* buffer = xmlBufferCreate();
        xmlNodeDump(buffer, parsed, svg, 0, 0);
        // The drawing root takes the SVG namespace as a standalone file.
        std::string drawing(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
        xmlBufferFree(buffer);
        const size_t head = drawing.find('>');
        if (drawing.substr(0, head).find(" xmlns=") == std::string::npos)
            drawing.insert(4, " xmlns=\"http://www.w3.org/2000/svg\"");
        drawing.insert(4, " width=\"600\" height=\"150\"");
        xmlDoc* alone =
            xmlReadMemory(drawing.data(), static_cast<int>(drawing.size()), "drawing.svg", nullptr, XML_PARSE_NONET);
        EXPECT_NE(alone, nullptr) << drawing;
        xmlFreeDoc(alone);
        // Picture references are relative to the conversion folder.
        const std::string name = folder + "/drawing" + std::to_string(i) + ".svg";
        WriteBytes(name, Bytes(drawing.begin(), drawing.end()));
        QSvgRenderer renderer(QString::fromStdString(name));
        EXPECT_TRUE(renderer.isValid()) << drawing;
        // Nested viewports do not clip here: each drawing keeps to its band.
        const QRectF band(0, 160.0 * static_cast<double>(i), 600, 150);
        painter.setClipRect(band);
        renderer.render(&painter, band);
    }
    painter.end();
    qInstallMessageHandler(nullptr);
    // This Qt's renderer draws no SVG pattern, so the picture fill's
    // reference to its pattern is the one complaint it may make.
    g_svgWarnings.removeIf([](const QString& m) { return m.contains("Could not resolve property: #p1"); });
    EXPECT_TRUE(g_svgWarnings.isEmpty()) << g_svgWarnings.join("\n").toStdString();
    xmlFreeDoc(parsed);
    const std::string screenshots = QM_SCREENSHOT_DIR;
    mkdir(screenshots.c_str(), 0755);
    EXPECT_TRUE(sheet.save(QString::fromStdString(screenshots + "/CVmlConverter.png")));
}
