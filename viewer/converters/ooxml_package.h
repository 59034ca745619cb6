// The package functions of the XLSX and PPTX converters: extracted parts
// read with libxml2, their relationships, and part targets resolved to
// paths inside the extraction folder.
//
// Part paths are relative to the extraction folder and use '/'. A target is
// resolved against the folder of the part that holds the relationship, a
// target starting with '/' against the package root; external targets and
// any result that would leave the package root count as unresolved.
#pragma once

#include <libxml/tree.h>

#include <cstdio>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct PackageRelationship {
    std::string id;
    std::string target;
    bool external = false;
    std::string type;
};
using PackageRelationships = std::vector<PackageRelationship>;

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

// Parses the part at `folder`/`part`: no DTD loading, no entity
// substitution, no network. None unless well-formed.
XmlDocument ParsePackageXml(const std::string& folder, const std::string& part);
// The document's first child that is an element, or null.
xmlNode* RootElement(xmlDoc* doc);
// The first element in the sibling chain from `first` on whose local name
// is `name`, or null.
xmlNode* ChildElement(xmlNode* first, const char* name);
// The next sibling that is an element, or null.
xmlNode* NextElement(xmlNode* node);
// The value of the element's last attribute with local name `name`.
std::optional<std::string> AttributeValue(xmlNode* element, const char* name);
// The text of the node's direct text children (entity references are not
// expanded), none when it has none.
std::optional<std::string> NodeText(xmlNode* node);

// The relationships part of `part` ("a/b.xml" -> "a/_rels/b.xml.rels").
std::string RelationshipsPathFor(const std::string& part);
// The relationships of the part at `relationshipsPart`; empty when missing
// or malformed.
PackageRelationships ReadPartRelationships(const std::string& folder, const std::string& relationshipsPart);
const PackageRelationship* FindRelationship(const PackageRelationships& relationships, const std::string& id);
// The first relationship whose type ends in "/" + `typeName`
// ("officeDocument", "sharedStrings"), in the transitional and the strict
// namespaces alike; null when there is none.
const PackageRelationship* FindRelationshipOfType(const PackageRelationships& relationships,
                                                  const std::string& typeName);
// The path of `target` given by a relationship of `sourcePart`, none when
// it is external, empty or leaves the package root. A relative target keeps
// its own spelling after the source's folder ("ppt/slides/../media/a.png").
std::optional<std::string> ResolvePartTarget(const std::string& sourcePart, const PackageRelationship& relationship);
// The same for a relationship found by id.
std::optional<std::string> ResolvePartTarget(const std::string& sourcePart, const PackageRelationships& relationships,
                                             const std::optional<std::string>& id);
// The picture of a DrawingML picture element (its blipFill/blip "embed"),
// resolved against `sourcePart`; none when any step is missing.
std::optional<std::string> PictureTarget(xmlNode* picture, const std::string& sourcePart,
                                         const PackageRelationships& relationships);

class IFile;

// The start of a package conversion: the folder (`outputFolder`, or a new
// one named by `prefix`), the page's path in it, the package extracted
// there. 0; -1 no folder could be made; -2 the package cannot be extracted.
int ExtractPackageForPage(const char* outputFolder, const char* prefix, IFile* file, const char* outputName,
                          std::string& folder, std::string& pagePath);
// The page's head with `outputName` as its title, and the body's start.
void WritePackagePageHead(FILE* page, const char* outputName);

struct CellReference {
    int64_t column = 0;
    int64_t row = 0;
};
// "AB12" -> column 28, row 12: the letters before the first digit in base
// 26 ("A" 1), the rest a decimal row. Saturates instead of overflowing.
CellReference ParseCellReference(const std::string& text);
