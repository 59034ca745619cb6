// The maker's web pages named by link kind: a display text and a target
// address per kind, and the anchor that shows the text and opens the target.
//
//   0 (and every kind not listed) the product site      "Quillery Software"
//   1 technical support contact                          "Contact Support"
//   2 support page                                       its host and path
//   3, 4 services site                                   its host
//   5 product page on the services site                  the services site's host
//   6 support page of the services site                  its host and path
//   7, 8 data-recovery services                          the services' name
#pragma once

#include <QString>

// Form 0 the display text, form 1 the target, any other form the display text.
QString linkText(int kind, int form);
// "<a href=\"target\">display text</a>".
QString linkHtml(int kind);
