/*
 * Extracts an Office Open XML package to a folder and reads its parts as XML trees, following the
 * links between them. ExtractPackageForPage comes first, since the parts are read as files of that
 * folder; then ReadPartRelationships turns a relationships part into a list, and ResolvePartTarget
 * turns an entry of it into a path that ParsePackageXml can take. Nodes returned by the lookup
 * helpers belong to the XmlDocument and last only as long as it does. Absent or malformed parts
 * yield null or an empty list, not an error.
 */
#include "viewer/converters/ooxml_package.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <sys/stat.h>

#include <cstring>

#include "viewer/converters/conversion_folder.h"
#include "viewer/converters/html_text.h"

namespace {

constexpr int64_t kReferenceLimit = int64_t{1} << 40;

// Collapses "." and ".." parts; false when a ".." would leave the root.
bool NormalisedInsideRoot(const std::string& path)
{
    // Only the depth is counted; the path keeps its spelling. "ppt/../media/a.png" goes 1, 0, 1, 2
    // and passes; "a/../../b" reaches -1 and fails. A path that ends at depth 0, such as "a/..",
    // names the root itself and fails too.
    int64_t depth = 0;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return depth > 0;
}

}  // namespace

XmlDocument ParsePackageXml(const std::string& folder, const std::string& part)
{
    const std::string path = folder + "/" + part;
    // A part the package lacks is no error worth a message.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    xmlParserCtxtPtr context = xmlCreateURLParserCtxt(path.c_str(), XML_PARSE_NONET);
    if (!context) return nullptr;
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParseDocument(context);
    // The unique_ptr takes the tree over, since xmlFreeParserCtxt does not free it; on the null
    // return below it also frees the partial tree of a malformed part.
    XmlDocument doc(context->myDoc);
    const bool good = context->wellFormed != 0;
    context->myDoc = nullptr;
    xmlFreeParserCtxt(context);
    if (!good) return nullptr;
    return doc;
}

xmlNode* RootElement(xmlDoc* doc)
{
    if (!doc) return nullptr;
    for (xmlNode* n = doc->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) return n;
    return nullptr;
}

xmlNode* ChildElement(xmlNode* first, const char* name)
{
    for (xmlNode* n = first; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && n->name && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0)
            return n;
    return nullptr;
}

xmlNode* NextElement(xmlNode* node)
{
    for (xmlNode* n = node ? node->next : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) return n;
    return nullptr;
}

std::optional<std::string> AttributeValue(xmlNode* element, const char* name)
{
    if (!element || element->type != XML_ELEMENT_NODE) return std::nullopt;
    xmlAttr* found = nullptr;
    // There is no break, so the last match wins: on an element with id="256" and then r:id="rId2",
    // "id" gives "rId2", as libxml2 keeps the prefix out of the name. An attribute present without
    // text gives an empty string, an absent one none.
    for (xmlAttr* a = element->properties; a; a = a->next)
        if (a->name && std::strcmp(reinterpret_cast<const char*>(a->name), name) == 0) found = a;
    if (!found) return std::nullopt;
    std::string value;
    for (xmlNode* n = found->children; n; n = n->next)
        if (n->type == XML_TEXT_NODE && n->content) value += reinterpret_cast<const char*>(n->content);
    return value;
}

std::optional<std::string> NodeText(xmlNode* node)
{
    if (!node) return std::nullopt;
    // Left unset until a text or CDATA child turns up, so an empty element gives none rather than
    // an empty string. Text inside child elements is not gathered.
    std::optional<std::string> text;
    for (xmlNode* n = node->children; n; n = n->next) {
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) {
            if (!text) text.emplace();
            *text += reinterpret_cast<const char*>(n->content);
        }
    }
    return text;
}

std::string RelationshipsPathFor(const std::string& part)
{
    // An empty `part` gives "_rels/.rels", the relationships of the package itself.
    const size_t slash = part.rfind('/');
    if (slash == std::string::npos) return "_rels/" + part + ".rels";
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

PackageRelationships ReadPartRelationships(const std::string& folder, const std::string& relationshipsPart)
{
    PackageRelationships out;
    XmlDocument doc = ParsePackageXml(folder, relationshipsPart);
    xmlNode* root = RootElement(doc.get());
    if (!root) return out;
    for (xmlNode* n = ChildElement(root->children, "Relationship"); n; n = NextElement(n)) {
        PackageRelationship r;
        r.id = AttributeValue(n, "Id").value_or("");
        r.target = AttributeValue(n, "Target").value_or("");
        r.external = AttributeValue(n, "TargetMode").value_or("") == "External";
        r.type = AttributeValue(n, "Type").value_or("");
        out.push_back(std::move(r));
    }
    return out;
}

const PackageRelationship* FindRelationship(const PackageRelationships& relationships, const std::string& id)
{
    // The pointer reaches into the caller's vector, so it must not be kept once that vector
    // changes or goes away. With duplicate ids the first one wins.
    for (const PackageRelationship& r : relationships)
        if (r.id == id) return &r;
    return nullptr;
}

const PackageRelationship* FindRelationshipOfType(const PackageRelationships& relationships,
                                                  const std::string& typeName)
{
    // Without the slash, "slide" would also match a type ending in "/myslide". The size test below
    // keeps the subtraction from wrapping on short types.
    const std::string suffix = "/" + typeName;
    for (const PackageRelationship& r : relationships)
        if (r.type.size() >= suffix.size() && r.type.compare(r.type.size() - suffix.size(), suffix.size(), suffix) == 0)
            return &r;
    return nullptr;
}

std::optional<std::string> ResolvePartTarget(const std::string& sourcePart, const PackageRelationship& relationship)
{
    const std::string& target = relationship.target;
    // An embedded NUL would cut the path short once it is passed on as a C string, and a path
    // other than the one checked would be opened.
    if (relationship.external || target.empty() || target.find('\\') != std::string::npos ||
        target.find('\0') != std::string::npos)
        return std::nullopt;
    std::string path;
    if (target[0] == '/') {
        const size_t first = target.find_first_not_of('/');
        if (first == std::string::npos) return std::nullopt;
        path = target.substr(first);
    } else {
        const size_t slash = sourcePart.rfind('/');
        path = slash == std::string::npos ? target : sourcePart.substr(0, slash) + "/" + target;
    }
    // Checked after joining, so ".." may climb out of the source's folder but not out of the
    // package: from "xl/workbook.xml", "../a.xml" passes and "../../a.xml" does not.
    if (!NormalisedInsideRoot(path)) return std::nullopt;
    return path;
}

std::optional<std::string> ResolvePartTarget(const std::string& sourcePart, const PackageRelationships& relationships,
                                             const std::optional<std::string>& id)
{
    if (!id) return std::nullopt;
    const PackageRelationship* r = FindRelationship(relationships, *id);
    if (!r) return std::nullopt;
    return ResolvePartTarget(sourcePart, *r);
}

std::optional<std::string> PictureTarget(xmlNode* picture, const std::string& sourcePart,
                                         const PackageRelationships& relationships)
{
    if (!picture) return std::nullopt;
    xmlNode* fill = ChildElement(picture->children, "blipFill");
    xmlNode* blip = fill ? ChildElement(fill->children, "blip") : nullptr;
    if (!blip) return std::nullopt;
    return ResolvePartTarget(sourcePart, relationships, AttributeValue(blip, "embed"));
}

CellReference ParseCellReference(const std::string& text)
{
    CellReference ref;
    size_t i = 0;
    for (; i < text.size() && !(text[i] >= '0' && text[i] <= '9'); ++i) {
        // For "AB12", A gives 1 and B gives 1 * 26 + 2 = 28. Characters below '@' in ASCII count
        // as negative, so the value is held at both ends; 2^40 times 26 still fits in 64 bits.
        ref.column = ref.column * 26 + (static_cast<unsigned char>(text[i]) - 64);
        if (ref.column > kReferenceLimit) ref.column = kReferenceLimit;
        if (ref.column < -kReferenceLimit) ref.column = -kReferenceLimit;
    }
    // Stops at the first character that is no digit, so "A1:B2" reads as A1; text without digits
    // leaves row 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        ref.row = ref.row * 10 + (text[i] - '0');
        if (ref.row > kReferenceLimit) ref.row = kReferenceLimit;
    }
    return ref;
}

int ExtractPackageForPage(const char* outputFolder, const char* prefix, IFile* file, const char* outputName,
                          std::string& folder, std::string& pagePath)
{
    folder = outputFolder ? std::string(outputFolder) : MakeConversionFolder(prefix);
    if (folder.empty()) return -1;
    pagePath = folder + "/" + outputName;
    return ExtractPackage(folder, file) == 0 ? 0 : -2;
}

void WritePackagePageHead(FILE* page, const char* outputName)
{
    // The name is escaped because it lands in markup. The body is left open for the caller to fill
    // and close.
    std::fprintf(page,
                 "<html>\n<head> <title>%s</title> <meta HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html; "
                 "charset=UTF-8\"></head>\n<body>",
                 EscapeHtml(outputName).c_str());
}
