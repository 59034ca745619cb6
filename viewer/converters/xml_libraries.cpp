/*
 * Brings up Xerces-C before Xalan-C, which is built on it, and shuts them down in the reverse
 * order.
 */
#include "viewer/converters/xml_libraries.h"

#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cstdio>

void InitXmlLibraries()
{
    try {
        xercesc::XMLPlatformUtils::Initialize("en_US");
        xalanc::XalanTransformer::initialize();
    } catch (const xercesc::XMLException& e) {
        // transcode allocates the string, so it has to be released after printing.
        char* message = xercesc::XMLString::transcode(e.getMessage());
        std::fprintf(stderr, "Error during initialization! \n  %s \n", message ? message : "");
        xercesc::XMLString::release(&message);
        xercesc::XMLPlatformUtils::Terminate();
    } catch (...) {
        // Anything other than an XMLException carries no message to read here, so the text stays
        // blank.
        std::fprintf(stderr, "Error during initialization! \n  %s \n", "");
        xercesc::XMLPlatformUtils::Terminate();
    }
}

void TerminateXmlLibraries()
{
    xalanc::XalanTransformer::terminate();
    xercesc::XMLPlatformUtils::Terminate();
}
