/*
 * Turns a DOCX package into an HTML page in steps that hand over through the conversion folder and
 * one DOM tree. RunDocxConversion extracts the package, LoadDocumentParts merges its XML parts
 * into the tree, WriteParsedFile rewrites and saves that tree, and TransformToHtml reads the saved
 * file back. The order is fixed, since each step consumes what the one before left, and the first
 * failure ends the run with -1. RunDocxConverter wraps this in the set-up and shutdown of the XML
 * libraries, which must enclose the whole life of a DocxConverter.
 */
#include "viewer/converters/docx_converter.h"

#include <xalanc/XSLT/XSLTInputSource.hpp>
#include <xalanc/XSLT/XSLTResultTarget.hpp>
#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "viewer/converters/conversion_folder.h"
#include "viewer/converters/docx_element_paths.h"
#include "viewer/converters/docx_preprocess.h"
#include "viewer/converters/ooxml_package.h"
#include "viewer/converters/res_file.h"
#include "viewer/converters/vml_converter.h"
#include "viewer/converters/xml_libraries.h"

using namespace xercesc;

namespace {

// Carries no data: the catch (...) blocks around the parse calls turn it into -1 like any other
// parse failure.
struct RefusedDocumentType {};

// Resolves no entity and no external DTD: every request fails the parse.
class RefusingResolver final : public XMLEntityResolver {
public:
    InputSource* resolveEntity(XMLResourceIdentifier*) override { throw RefusedDocumentType{}; }
};

// Throws on every fatal error, so a part that is not well-formed fails.
class ThrowingErrorHandler final : public HandlerBase {};

// The base parser keeps plain pointers to the two member handlers, so an instance must stay where
// it was built; MakeDocxParser therefore creates it on the heap.
class DocxParser final : public XercesDOMParser {
public:
    DocxParser()
    {
        setValidationScheme(Val_Never);
        // Without namespace processing a tag keeps its prefix as written, and SelectElements
        // compares exactly that text ("w:numPr").
        setDoNamespaces(false);
        setDoSchema(false);
        setLoadExternalDTD(false);
        // Keeps Xerces from opening an entity's system identifier by itself when a resolver
        // supplies nothing.
        setDisableDefaultEntityResolution(true);
        setXMLEntityResolver(&m_resolver);
        setErrorHandler(&m_errors);
    }
    // A document type declaration fails the parse: its entities or external
    // subset could reach local files or the network.
    void doctypeDecl(const DTDElementDecl&, const XMLCh* const, const XMLCh* const, const bool, const bool) override
    {
        throw RefusedDocumentType{};
    }

private:
    RefusingResolver m_resolver;
    ThrowingErrorHandler m_errors;
};

// Null text counts as no match, which lets the loops in LoadDocumentParts pass on partName's null
// result unchecked.
bool Contains(const XMLCh* text, const char16_t* part) { return text && DomText(text).find(part) != DomText::npos; }

// Whether a content type names XML ("application/xml", "text/xml" or any
// "+xml" type, parameters aside): only such parts are parsed, never the
// pictures a package may also declare by Override.
bool IsXmlContentType(const XMLCh* type)
{
    std::string text = type ? DomToNarrow(type) : std::string();
    // Without a ";" find gives npos and substr keeps the whole text. For "Text/XML ;
    // charset=utf-8" the cut leaves "Text/XML ", the trim drops the blank and the lowering gives
    // "text/xml", which matches.
    text = text.substr(0, text.find(';'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    // Lowers ASCII letters only, by hand, so the result does not depend on the C locale.
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const std::string suffix = "+xml";
    // The size must exceed the suffix, so a bare "+xml" is refused while "image/svg+xml" passes.
    return text == "application/xml" || text == "text/xml" ||
           (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0);
}

}  // namespace

std::unique_ptr<XercesDOMParser> MakeDocxParser() { return std::make_unique<DocxParser>(); }

// Three parsers because each owns the document it parsed: the main tree and the content type list
// must outlive the parsing and discarding of the other parts. Xerces has to be initialised before
// this runs.
DocxConverter::DocxConverter()
    : m_mainParser(MakeDocxParser()), m_partParser(MakeDocxParser()), m_contentTypesParser(MakeDocxParser())
{
    // VML pictures become SVG drawings when the drawing mode asks for it.
    BindVmlPictureRenderer();
}

DocxConverter::~DocxConverter() = default;

int DocxConverter::LoadDocumentPart(const std::string& path)
{
    // The flag drops only after a successful parse, so a failed first part leaves the converter
    // still waiting for its main document.
    if (m_firstPartPending) {
        try {
            m_mainParser->parse(path.c_str());
        } catch (...) {
            std::fprintf(stderr, "parsing file failed at line %i\n", 325);
            return -1;
        }
        m_mainDocument = m_mainParser->getDocument();
        m_firstPartPending = false;
        return 1;
    }
    try {
        // Frees the previous part's document. Nothing in the main tree points into it, since
        // importNode below made copies.
        m_partParser->resetDocumentPool();
        m_partParser->parse(path.c_str());
        DOMDocument* part = m_partParser->getDocument();
        DOMNode* first = part ? part->getFirstChild() : nullptr;
        // The last child of the main document is its root element, so a part's root such as
        // w:styles ends up as a sibling after w:body.
        DOMNode* root = m_mainDocument ? m_mainDocument->getLastChild() : nullptr;
        // A node belongs to the document that created it and cannot be appended to another, hence
        // the deep import. A part that yields no node is skipped and still counts as loaded.
        if (first && root) root->appendChild(m_mainDocument->importNode(first, true));
    } catch (...) {
        std::fprintf(stderr, "parsing file failed at line %i\n", 346);
        return -1;
    }
    return 1;
}

// Walks the override list twice, because LoadDocumentPart takes the first part it gets as the main
// document while the package may list, say, styles before it.
int DocxConverter::LoadDocumentParts()
{
    DOMDocument* types = nullptr;
    try {
        const std::string path = folder + "/[Content_Types].xml";
        m_contentTypesParser->parse(path.c_str());
        types = m_contentTypesParser->getDocument();
    } catch (...) {
        return -1;
    }
    if (!types) return -1;
    // The list and the attribute text read from it belong to m_contentTypesParser's document. They
    // stay valid during both loops because parts are parsed with the other two parsers.
    DOMNodeList* overrides = types->getElementsByTagName(u"Override");
    const XMLSize_t n = overrides ? overrides->getLength() : 0;
    // With nothing listed no main document is loaded; this still returns 1, and WriteParsedFile
    // then reports the failure.
    if (n == 0) return 1;
    // The file of a part name, none when it would leave the package.
    auto partPath = [this](const XMLCh* name) -> std::optional<std::string> {
        const std::optional<std::string> inside =
            ResolvePartTarget("", PackageRelationship{"", DomToNarrow(name), false, {}});
        if (!inside) return std::nullopt;
        return folder + "/" + *inside;
    };
    // The name of a part, null when `xmlOnly` and its content type is not
    // an XML one.
    auto partName = [&](XMLSize_t i, bool xmlOnly) -> const XMLCh* {
        DOMNode* node = overrides->item(i);
        if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE) return nullptr;
        auto* element = static_cast<DOMElement*>(node);
        if (xmlOnly && !IsXmlContentType(element->getAttribute(u"ContentType"))) return nullptr;
        // A missing PartName gives empty text, which the "/word/" test in the loops rejects.
        return element->getAttribute(u"PartName");
    };
    // The main document is XML by its name, whatever a damaged list says of it.
    for (XMLSize_t i = 0; i < n; ++i) {
        const XMLCh* name = partName(i, false);
        if (!Contains(name, u"/word/") || !Contains(name, u"/word/document.xml")) continue;
        const std::optional<std::string> path = partPath(name);
        // A name that resolves to no path is passed over and the search goes on; the first one
        // that resolves settles the main document, and its parse failure ends the conversion.
        if (!path) continue;
        if (LoadDocumentPart(*path) != 1) return -1;
        break;
    }
    for (XMLSize_t i = 0; i < n; ++i) {
        const XMLCh* name = partName(i, true);
        // Parts are merged in list order. "/word/styles.xml" passes, "/docProps/core.xml" is
        // outside the folder, and the main document is skipped so that it is not merged into
        // itself.
        if (!Contains(name, u"/word/") || Contains(name, u"/word/document.xml")) continue;
        const std::optional<std::string> path = partPath(name);
        if (!path) continue;
        // A damaged part costs only itself: the body is still shown.
        if (LoadDocumentPart(*path) != 1) std::fprintf(stderr, "left out %s: it does not parse\n", path->c_str());
    }
    return 1;
}

int DocxConverter::WriteParsedFile()
{
    // Runs before the check for a main document, so PreprocessDocument must cope with
    // MainDocument() being null.
    PreprocessDocument(*this);
    try {
        DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(u"LS");
        if (!implementation) return -1;
        // Xerces DOM objects are given back with release(), not delete; the deleter does so on
        // every way out of the block.
        std::unique_ptr<DOMLSSerializer, void (*)(DOMLSSerializer*)> serializer(
            implementation->createLSSerializer(), [](DOMLSSerializer* s) { s->release(); });
        DOMConfiguration* config = serializer->getDomConfig();
        // setParameter throws on a parameter the serializer does not support, so each is asked for
        // first. Pretty printing stays off because it would add white space text between the
        // elements.
        auto set = [config](const XMLCh* name, bool value) {
            if (config->canSetParameter(name, value)) config->setParameter(name, value);
        };
        set(XMLUni::fgDOMWRTSplitCdataSections, true);
        set(XMLUni::fgDOMWRTDiscardDefaultContent, true);
        set(XMLUni::fgDOMWRTFormatPrettyPrint, false);
        set(XMLUni::fgDOMWRTBOM, false);
        const std::string path = folder + "/parsedFile.xml";
        // Leaving the scope flushes and closes the file, so it is complete before TransformToHtml
        // opens it.
        LocalFileFormatTarget target(path.c_str());
        if (!m_mainDocument) return -1;
        // Declared after the target it points to, and so released before the target is destroyed.
        std::unique_ptr<DOMLSOutput, void (*)(DOMLSOutput*)> output(implementation->createLSOutput(),
                                                                    [](DOMLSOutput* o) { o->release(); });
        output->setByteStream(&target);
        serializer->write(m_mainDocument, output.get());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "parsing file failed at line %i\n", 512);
        return -1;
    }
}

int TransformToHtml(const std::string& folder, const std::string& outputName)
{
    try {
        xalanc::XalanTransformer transformer;
        const std::vector<unsigned char> sheet = LoadEmbeddedFile(2);
        // The input source only refers to this stream, so the stream has to live until the
        // transform has finished.
        std::istringstream sheetStream(std::string(sheet.begin(), sheet.end()));
        xalanc::XSLTInputSource stylesheet(&sheetStream);
        // A stream has no name of its own; this one serves as the base for relative references and
        // in error messages.
        stylesheet.setSystemId(u"DocX2Html_IE.xslt");
        const std::string source = folder + "/parsedFile.xml";
        const std::string result = folder + "/" + outputName;
        const int status = transformer.transform(xalanc::XSLTInputSource(source.c_str()), stylesheet,
                                                 xalanc::XSLTResultTarget(result.c_str()));
        // Xalan reports a failed transform by its status, with the text in getLastError; the catch
        // below is for what is thrown instead.
        if (status != 0) {
            std::fprintf(stderr, "SimpleTransform Error: \n%s\n\n", transformer.getLastError());
            return -1;
        }
        return 1;
    } catch (...) {
        std::fprintf(stderr, "XALAN Initialization failed!\n");
        return -1;
    }
}

int RunDocxConversion(const char* outputFolder, DocxConverter& converter, IFile* file, const char* outputName,
                      std::string& resultPath)
{
    converter.folder = outputFolder ? std::string(outputFolder) : MakeConversionFolder("docx");
    converter.outputName = outputName ? outputName : "";
    resultPath = converter.folder + "/" + converter.outputName;
    // The folder is empty when the caller passed "" or none could be made. resultPath is already
    // set by then, as callers are promised.
    if (converter.folder.empty()) return -1;
    // ExtractPackage signals success with 0, unlike the three steps below, which return 1.
    if (ExtractPackage(converter.folder, file) != 0) return -1;
    if (converter.LoadDocumentParts() != 1) return -1;
    if (converter.WriteParsedFile() != 1) return -1;
    if (TransformToHtml(converter.folder, converter.outputName) != 1) return -1;
    return 0;
}

int RunDocxConverter(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath)
{
    InitXmlLibraries();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    int result = -1;
    {
        // The inner block destroys the converter, with its parsers and DOM trees, before the
        // libraries shut down; they free their memory through Xerces and could not do so
        // afterwards.
        DocxConverter converter;
        result = RunDocxConversion(outputFolder, converter, file, outputName, resultPath);
    }
    TerminateXmlLibraries();
    return result;
}
