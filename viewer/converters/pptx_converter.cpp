/*
 * Extracts a PPTX package, reads its presentation part and writes the slides as an HTML page.
 * WritePptxHtml runs the steps in order: extraction yields the folder and the page's path,
 * ReadPptxPresentation gathers texts and picture targets in memory, and WritePptxPage prints them.
 * Slides are found through the presentation's list, whose entries are resolved to part paths by
 * its relationships. The page is opened only once the presentation has been read.
 */
#include "viewer/converters/pptx_converter.h"

#include <cstdio>
#include <memory>

#include "viewer/converters/conversion_folder.h"
#include "viewer/converters/html_text.h"

namespace {

// The texts of a shape's runs, paragraphs run together ("Hello" and
// "World" give "HelloWorld"); none without any.
std::optional<std::string> ReadShapeText(xmlNode* shape)
{
    std::optional<std::string> text;
    xmlNode* body = ChildElement(shape->children, "txBody");
    if (!body) return text;
    for (xmlNode* p = ChildElement(body->children, "p"); p; p = NextElement(p))
        for (xmlNode* r = ChildElement(p->children, "r"); r; r = NextElement(r))
            if (xmlNode* t = ChildElement(r->children, "t")) {
                // Made at the first "t" element, so a shape with an empty one gives "" and a line
                // break on the page, while a shape without any gives none and is skipped.
                if (!text) text.emplace();
                *text += NodeText(t).value_or("");
            }
    return text;
}

// Needs slide.path to be set, since the part, its relationships and the picture targets are all
// found from it.
void ReadPptxSlide(const std::string& folder, PptxSlide& slide)
{
    XmlDocument doc = ParsePackageXml(folder, slide.path);
    slide.relationships = ReadPartRelationships(folder, RelationshipsPathFor(slide.path));
    xmlNode* root = RootElement(doc.get());
    xmlNode* common = root ? ChildElement(root->children, "cSld") : nullptr;
    xmlNode* tree = common ? ChildElement(common->children, "spTree") : nullptr;
    // A slide that cannot be parsed or has no shape tree keeps empty lists and shows as its
    // heading alone.
    if (!tree) return;
    // Shapes and pictures are gathered in two passes, so the page shows a slide's texts before its
    // pictures, whatever their order in the tree.
    for (xmlNode* sp = ChildElement(tree->children, "sp"); sp; sp = NextElement(sp))
        slide.shapeTexts.push_back(ReadShapeText(sp));
    for (xmlNode* pic = ChildElement(tree->children, "pic"); pic; pic = NextElement(pic))
        slide.pictures.push_back(PictureTarget(pic, slide.path, slide.relationships));
}

}  // namespace

int ReadPptxPresentation(const std::string& folder, const std::string& path, PptxPresentation& presentation)
{
    XmlDocument doc = ParsePackageXml(folder, path);
    xmlNode* root = RootElement(doc.get());
    if (!root) return -1;
    presentation.path = path;
    presentation.relationships = ReadPartRelationships(folder, RelationshipsPathFor(path));
    // Without a slide list the presentation is still valid: it has no slides, and the result is 0.
    xmlNode* list = ChildElement(root->children, "sldIdLst");
    for (xmlNode* id = list ? ChildElement(list->children, "sldId") : nullptr; id; id = NextElement(id)) {
        // Added before its part is looked up, so that the numbering holds: if the second of three
        // slides has no part, the last is still "slide 3".
        PptxSlide& slide = presentation.slides.emplace_back();
        const std::optional<std::string> part =
            ResolvePartTarget(path, presentation.relationships, AttributeValue(id, "id"));
        if (!part) continue;  // a slide without its part: its heading alone
        slide.path = *part;
        ReadPptxSlide(folder, slide);
    }
    return 0;
}

void WritePptxPage(FILE* page, const char* outputName, const PptxPresentation& presentation)
{
    WritePackagePageHead(page, outputName);
    int number = 1;
    for (const PptxSlide& slide : presentation.slides) {
        std::fprintf(page, "<b>%s %d</b>", "slide", number++);
        std::fputs("<br/>", page);
        for (const auto& text : slide.shapeTexts)
            if (text) std::fprintf(page, "%s<br/>", EscapeHtml(*text).c_str());
        for (const auto& picture : slide.pictures)
            if (picture) std::fprintf(page, "<img src=\"%s\"><br/>", EscapeHtml(*picture).c_str());
    }
    std::fputs("</body>\n</html>", page);
}

int WritePptxHtml(const char* outputFolder, IFile* file, const char* outputName, std::string& pagePath)
{
    std::string folder;
    const int extracted = ExtractPackageForPage(outputFolder, "pptx", file, outputName, folder, pagePath);
    // An extraction result of -1 is passed on; every other failure becomes 1.
    if (extracted == -1) return -1;
    if (extracted != 0) return 1;
    PptxPresentation presentation;
    if (ReadPptxPresentation(folder, "ppt/presentation.xml", presentation) != 0) return -1;
    std::unique_ptr<FILE, int (*)(FILE*)> page(std::fopen(pagePath.c_str(), "w"), std::fclose);
    if (!page) return -1;
    WritePptxPage(page.get(), outputName, presentation);
    return 0;
}

int RunPptxConverter(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath)
{
    std::string pagePath;
    const int result = WritePptxHtml(outputFolder, file, outputName, pagePath);
    // Copied whatever the result, so an older value in resultPath never survives a failed
    // conversion.
    resultPath = pagePath;
    return result;
}
