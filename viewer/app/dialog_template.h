// Dialog templates of the viewer's resources: a JSON document with the
// caption, the font, the size in dialog units and the controls (id, class,
// rectangle in dialog units, text, style bits, default button). Templates
// come from resource modules, language modules included, so the reader
// treats them as outside data: sizes, counts and lengths are bounded and a
// template that breaks a rule is refused whole.
//
//   {"caption": "...", "font": {"name": "MS Sans Serif", "size": 8},
//    "size": [263, 57],
//    "controls": [{"id": 32790, "class": "button", "rect": [206, 36, 50, 14],
//                  "text": "Stop", "default": true}, ...]}
//
// Classes: "button", "msctls_progress32", "static", "static_icon",
// "msctls_trackbar32".
#pragma once

#include <QByteArray>
#include <QFont>
#include <QSize>
#include <QString>
#include <QVector>

#include <cstdint>
#include <optional>

struct DialogControlTemplate {
    uint32_t id = 0;
    QString className;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    QString text;
    uint32_t style = 0;
    bool isDefault = false;
};

struct DialogTemplate {
    QString caption;
    QString fontName;
    int fontSize = 8;
    int cx = 0;
    int cy = 0;
    QVector<DialogControlTemplate> controls;

    const DialogControlTemplate* Control(uint32_t id) const;
};

constexpr int kDialogTemplateMaxBytes = 65536;
constexpr int kDialogTemplateMaxControls = 64;
constexpr int kDialogTemplateMaxUnits = 4096;
constexpr int kDialogTemplateMaxText = 1024;

std::optional<DialogTemplate> ParseDialogTemplate(const QByteArray& bytes);

// Dialog base units of a font: the average width of the Latin letters and
// the line height (a dialog unit is a quarter of the width, an eighth of the
// height).
QSize DialogBaseUnits(const QFont& font);
