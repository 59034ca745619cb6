/*
 * Finds the list levels that show a bullet and sets isBullet="true" on the w:ilvl elements of
 * w:numPr that refer to them. MarkBulletLevels first reads the abstract definitions, then fills in
 * levels from linked styles, then copies them into one instance per w:num with its overrides, and
 * finally looks up each w:ilvl by instance and level. The order matters because instances hold
 * copies: a definition completed later would not reach them. It needs the numbering part already
 * merged below the document's root.
 */
#include "viewer/converters/docx_numbering.h"

using namespace xercesc;

namespace {

const DomText kBullet = u"bullet";

bool IsBulletFormat(DOMDocument* document, DOMElement* lvl)
{
    DOMElement* format = SelectFirstElement(document, lvl, "//w:numFmt");
    // A level without w:numFmt counts as not a bullet.
    return format && ElementAttribute(format, "w:val") == kBullet;
}

}  // namespace

NumberingLevel ReadLevel(DOMDocument* document, DOMElement* lvl)
{
    return {ElementAttribute(lvl, "w:ilvl"), IsBulletFormat(document, lvl)};
}

void ReadLevels(DOMDocument* document, DOMElement* element, NumberingLevels& levels)
{
    for (DOMElement* lvl : SelectElements(document, element, "w:lvl")) {
        NumberingLevel level = ReadLevel(document, lvl);
        // emplace keeps an entry that is already there, so the first level of a number wins.
        // MarkBulletLevels relies on this when it adds a linked style's levels without replacing
        // the definition's own.
        levels.emplace(level.ilvl, level);
    }
}

AbstractNumbering ReadAbstractNumbering(DOMDocument* document, DOMElement* abstractNum)
{
    AbstractNumbering definition;
    definition.abstractNumId = ElementAttribute(abstractNum, "w:abstractNumId");
    ReadLevels(document, abstractNum, definition.levels);
    if (DOMElement* link = SelectFirstElement(document, abstractNum, "//w:numStyleLink"))
        definition.styleLink = ElementAttribute(link, "w:val");
    return definition;
}

void ApplyLevelOverride(DOMDocument* document, DOMElement* lvl, NumberingLevel& level)
{
    // An override without w:numFmt keeps the inherited kind, while one that says "decimal" turns a
    // bullet level into a numbered one.
    if (DOMElement* format = SelectFirstElement(document, lvl, "//w:numFmt"))
        level.bullet = ElementAttribute(format, "w:val") == kBullet;
}

NumberingInstance ReadNumberingInstance(DOMDocument* document, DOMElement* num,
                                        const std::map<DomText, AbstractNumbering>& definitions)
{
    NumberingInstance instance;
    instance.numId = ElementAttribute(num, "w:numId");
    DOMElement* reference = SelectFirstElement(document, num, "//w:abstractNumId");
    if (!reference) return instance;
    const auto found = definitions.find(ElementAttribute(reference, "w:val"));
    // A copy, so overrides of this w:num do not show in others that share the definition. An
    // unknown id leaves no levels, but overrides can still add some.
    if (found != definitions.end()) instance.levels = found->second.levels;
    for (DOMElement* override : SelectElements(document, num, "//w:lvlOverride")) {
        DOMElement* lvl = SelectFirstElement(document, override, "//w:lvl");
        // An override may hold no w:lvl, for example when it only sets a new start number; it then
        // changes nothing here.
        if (!lvl) continue;
        const DomText ilvl = ElementAttribute(lvl, "w:ilvl");
        auto level = instance.levels.find(ilvl);
        if (level == instance.levels.end()) level = instance.levels.emplace(ilvl, NumberingLevel{ilvl, false}).first;
        ApplyLevelOverride(document, lvl, level->second);
    }
    return instance;
}

void MarkBulletLevels(DOMDocument* document)
{
    DOMElement* root = document ? document->getDocumentElement() : nullptr;
    if (!root) return;
    const ElementList nums = SelectElements(document, root, "//w:numbering/w:num");
    if (nums.empty()) return;

    std::map<DomText, AbstractNumbering> definitions;
    for (DOMElement* a : SelectElements(document, root, "//w:numbering/w:abstractNum")) {
        AbstractNumbering d = ReadAbstractNumbering(document, a);
        // The key is still intact when read, since the move happens only in the assignment, after
        // both sides are evaluated. A repeated id replaces the earlier definition.
        definitions[d.abstractNumId] = std::move(d);
    }
    const ElementList styleLinks = SelectElements(document, root, "//w:numbering/w:abstractNum/w:styleLink");
    for (auto& [id, definition] : definitions) {
        if (!definition.styleLink) continue;
        for (DOMElement* link : styleLinks) {
            // A definition with w:numStyleLink borrows from the one whose w:styleLink has the same
            // value. Only the first match counts, and its levels are read from the DOM, so the
            // order of the map plays no part.
            if (ElementAttribute(link, "w:val") != *definition.styleLink) continue;
            if (DOMNode* parent = link->getParentNode(); parent && parent->getNodeType() == DOMNode::ELEMENT_NODE)
                ReadLevels(document, static_cast<DOMElement*>(parent), definition.levels);
            break;
        }
    }
    std::map<DomText, NumberingInstance> instances;
    for (DOMElement* num : nums) {
        NumberingInstance i = ReadNumberingInstance(document, num, definitions);
        instances[i.numId] = std::move(i);
    }
    for (DOMElement* ilvlElement : SelectElements(document, root, "//w:numPr/w:ilvl")) {
        const DomText ilvl = ElementAttribute(ilvlElement, "w:val");
        DOMNode* parent = ilvlElement->getParentNode();
        // The instance id comes from the last child of w:numPr, chosen by position and not by
        // name; if that is a text node, the entry is skipped.
        DOMNode* last = parent ? parent->getLastChild() : nullptr;
        if (!last || last->getNodeType() != DOMNode::ELEMENT_NODE) continue;
        const auto instance = instances.find(ElementAttribute(static_cast<DOMElement*>(last), "w:val"));
        if (instance == instances.end()) continue;
        const auto level = instance->second.levels.find(ilvl);
        if (level == instance->second.levels.end()) continue;
        // With level "1" and instance id "3", the mark is set when level "1" of instance "3" is a
        // bullet. Otherwise no attribute is written, not even "false".
        if (level->second.bullet) ilvlElement->setAttribute(u"isBullet", u"true");
    }
}
