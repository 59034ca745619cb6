// VML drawings of a Word document (the legacy shapes inside w:pict) turned
// into inline SVG: every w:pict of the parsed main document is replaced by
// a div holding an svg drawing built from its VML elements. Pure DOM
// rewriting on the tree the DOCX preprocessing parsed without namespaces.
//
// The input is hostile: nesting below a w:pict is followed 64 levels deep
// (deeper content is passed over), a shape type's own children never
// expand further typed shapes, and one document converts at most
// kMaxVmlElements elements, so no drawing recurses or loops without bound.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "viewer/converters/docx_element_paths.h"
#include "viewer/converters/docx_preprocess.h"

constexpr int kMaxVmlNesting = 64;
constexpr size_t kMaxVmlElements = size_t(1) << 22;

extern const char kSvgNamespace[];
extern const char kXlinkNamespace[];

class CVmlConverter {
public:
    std::map<std::string, xercesc::DOMElement*> shapeTypes;
    RelationshipMap relationships;

    // Guards against hostile nesting and repetition.
    int depth = 0;
    int shapeTypeDepth = 0;
    size_t converted = 0;
};

// The element a shape converter looks at after its children: a text box
// among them leaves its svg text element here.
xercesc::DOMElement*& VmlCurrentParent();

// Installs ConvertVmlPictures as the DOCX preprocessing's VML renderer.
void BindVmlPictureRenderer();

void ConvertVmlPictures(const RelationshipMap& relationships, xercesc::DOMDocument* document);
void ConvertVmlChildren(CVmlConverter& state, xercesc::DOMNode* first, xercesc::DOMElement* target);
xercesc::DOMElement* MakeShapeViewport(xercesc::DOMElement* element, xercesc::DOMElement* svg);
xercesc::DOMElement* MakeTypedShapeViewport(xercesc::DOMElement* element, xercesc::DOMElement* svg,
                                            xercesc::DOMNamedNodeMap* coordinates);
std::optional<DomText> ViewBoxFromCoordinates(xercesc::DOMNamedNodeMap* attributes);

// Shapes.
void ConvertVmlRect(xercesc::DOMElement* element, xercesc::DOMNamedNodeMap* attributes, CVmlConverter& state,
                    xercesc::DOMElement* target);
void ConvertVmlRoundRect(xercesc::DOMElement* element, xercesc::DOMNamedNodeMap* attributes, CVmlConverter& state,
                         xercesc::DOMElement* target);
void ConvertVmlOval(xercesc::DOMElement* element, xercesc::DOMNamedNodeMap* attributes, CVmlConverter& state,
                    xercesc::DOMElement* target);
void ConvertVmlGroup(xercesc::DOMElement* element, xercesc::DOMNamedNodeMap* attributes, CVmlConverter& state,
                     xercesc::DOMElement* target);
xercesc::DOMElement* ConvertVmlLine(xercesc::DOMElement* element, xercesc::DOMNamedNodeMap* attributes,
                                    CVmlConverter& state, xercesc::DOMElement* target);
void ConvertVmlShape(xercesc::DOMElement* element, xercesc::DOMNamedNodeMap* attributes, CVmlConverter& state,
                     xercesc::DOMElement* target);
xercesc::DOMElement* ConvertVmlImage(xercesc::DOMElement* imagedata, xercesc::DOMNamedNodeMap* shapeAttributes,
                                     CVmlConverter& state, xercesc::DOMElement* target);
void ConvertTypedShape(CVmlConverter& state, xercesc::DOMElement* shapeType, xercesc::DOMElement* target,
                       xercesc::DOMElement* shape, xercesc::DOMNamedNodeMap* shapeTypeAttributes);

// Style, fill, stroke and arrow markers.
xercesc::DOMElement* ApplyShapeStyle(xercesc::DOMNamedNodeMap* attributes, xercesc::DOMElement* element,
                                     xercesc::DOMElement* drawing);
xercesc::DOMElement* ConvertVmlFill(xercesc::DOMElement* drawing, xercesc::DOMNamedNodeMap* shapeAttributes,
                                    CVmlConverter& state, xercesc::DOMElement* fill, xercesc::DOMElement* target);
void ConvertVmlStroke(xercesc::DOMNamedNodeMap* attributes, xercesc::DOMElement* stroke, CVmlConverter& state,
                      xercesc::DOMElement* target);
std::optional<std::string> DashArray(xercesc::DOMNamedNodeMap* strokeAttributes);
// (end marker defs, start marker defs)
std::pair<xercesc::DOMElement*, xercesc::DOMElement*> MakeArrowMarkers(xercesc::DOMDocument* document,
                                                                       xercesc::DOMNamedNodeMap* lineAttributes);

// Text boxes.
void ConvertVmlTextBox(xercesc::DOMNamedNodeMap* attributes, xercesc::DOMElement* target, xercesc::DOMElement* textBox,
                       xercesc::DOMNamedNodeMap* shapeAttributes);
void PlaceShapeWithText(xercesc::DOMNamedNodeMap* shapeAttributes, xercesc::DOMElement* viewport,
                        xercesc::DOMElement* parent, xercesc::DOMElement* drawing);
