#include "gui/app/branding_texts.h"

#include <QCoreApplication>

QString brandingText(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("Vellmarch Data Services");
    case 1:
        return QStringLiteral("Vellmarch");
    case 2:
    case 3:
        return QStringLiteral("vellmarch.example");
    case 4:
        return QCoreApplication::translate("ogui", "Copyright Vellmarch. All rights reserved.");
    case 5:
        return QStringLiteral("Vellmarch/Quillery");
    case 6:
        return QStringLiteral("Software\\Vellmarch");
    default:
        return QString();
    }
}
