// Bullet levels of a DOCX document: every w:numPr/w:ilvl whose numbering
// level shows a bullet gets isBullet="true", the level found through the
// numbering instance, its definition, a numbering style and the overrides.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <map>

#include "viewer/converters/docx_element_paths.h"

struct NumberingLevel {
    DomText ilvl;
    bool bullet = false;
};
using NumberingLevels = std::map<DomText, NumberingLevel>;

struct AbstractNumbering {
    DomText abstractNumId;
    std::optional<DomText> styleLink;
    NumberingLevels levels;
};

struct NumberingInstance {
    DomText numId;
    NumberingLevels levels;
};

void MarkBulletLevels(xercesc::DOMDocument* document);
AbstractNumbering ReadAbstractNumbering(xercesc::DOMDocument* document, xercesc::DOMElement* abstractNum);
void ReadLevels(xercesc::DOMDocument* document, xercesc::DOMElement* element, NumberingLevels& levels);
NumberingLevel ReadLevel(xercesc::DOMDocument* document, xercesc::DOMElement* lvl);
NumberingInstance ReadNumberingInstance(xercesc::DOMDocument* document, xercesc::DOMElement* num,
                                        const std::map<DomText, AbstractNumbering>& definitions);
void ApplyLevelOverride(xercesc::DOMDocument* document, xercesc::DOMElement* lvl, NumberingLevel& level);
