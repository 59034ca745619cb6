/*
 * Looks up a display text and an address by kind, with one default pair for kinds not listed, and
 * builds an anchor from the two.
 */
#include "gui/app/link_texts.h"

namespace {

struct Link {
    const char* text;
    const char* target;
};

Link linkOf(int kind)
{
    switch (kind) {
    case 1:
        return {"Contact Support", "mailto:support@vellmarch.example"};
    case 2:
        return {"vellmarch.example/support", "https://vellmarch.example/support"};
    case 3:
    case 4:
        return {"services.vellmarch.example", "https://services.vellmarch.example"};
    case 5:
        return {"services.vellmarch.example", "https://services.vellmarch.example/quillery"};
    case 6:
        return {"services.vellmarch.example/support", "https://services.vellmarch.example/support"};
    case 7:
    case 8:
        return {"Vellmarch Recovery Services", "https://services.vellmarch.example/recovery"};
    default:
        return {"Quillery Software", "https://vellmarch.example"};
    }
}

}  // namespace

QString linkText(int kind, int form)
{
    const Link link = linkOf(kind);
    return QString::fromLatin1(form == 1 ? link.target : link.text);
}

// Both markers are filled in one call, so a percent sign in an address is not taken for a marker.
// Nothing is escaped, so table entries must stay free of HTML special characters.
QString linkHtml(int kind) { return QStringLiteral("<a href=\"%1\">%2</a>").arg(linkText(kind, 1), linkText(kind, 0)); }
