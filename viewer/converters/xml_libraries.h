// Set-up of Xerces-C and Xalan-C around a DOCX conversion.
#pragma once

// Initialises both libraries (locale "en_US"); a failure is written to the
// standard error stream and Xerces-C is terminated again.
void InitXmlLibraries();
// Ends both, after a conversion.
void TerminateXmlLibraries();
