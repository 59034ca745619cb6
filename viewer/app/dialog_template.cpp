#include "viewer/app/dialog_template.h"

#include <QFontMetrics>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace {

bool ReadText(const QJsonValue& value, QString* out)
{
    if (value.isUndefined()) return true;
    if (!value.isString()) return false;
    const QString text = value.toString();
    if (text.size() > kDialogTemplateMaxText) return false;
    *out = text;
    return true;
}

// A whole number within [low, high].
bool ReadNumber(const QJsonValue& value, double low, double high, int* out)
{
    if (!value.isDouble()) return false;
    const double number = value.toDouble();
    if (!(number >= low && number <= high) || number != double(int64_t(number))) return false;
    *out = int(number);
    return true;
}

bool ReadRect(const QJsonValue& value, int* x, int* y, int* cx, int* cy)
{
    if (!value.isArray()) return false;
    const QJsonArray items = value.toArray();
    if (items.size() != 4) return false;
    return ReadNumber(items[0], 0, kDialogTemplateMaxUnits, x) && ReadNumber(items[1], 0, kDialogTemplateMaxUnits, y) &&
           ReadNumber(items[2], 0, kDialogTemplateMaxUnits, cx) && ReadNumber(items[3], 0, kDialogTemplateMaxUnits, cy);
}

bool ReadControl(const QJsonValue& value, DialogControlTemplate* control)
{
    if (!value.isObject()) return false;
    const QJsonObject object = value.toObject();
    int id = 0;
    if (!ReadNumber(object.value(QStringLiteral("id")), 0, 65535, &id)) return false;
    control->id = uint32_t(id);
    if (!ReadText(object.value(QStringLiteral("class")), &control->className)) return false;
    static const QStringList classes{QStringLiteral("button"), QStringLiteral("msctls_progress32"),
                                     QStringLiteral("static"), QStringLiteral("static_icon"),
                                     QStringLiteral("msctls_trackbar32")};
    if (!classes.contains(control->className)) return false;
    if (!ReadRect(object.value(QStringLiteral("rect")), &control->x, &control->y, &control->cx, &control->cy)) {
        return false;
    }
    if (!ReadText(object.value(QStringLiteral("text")), &control->text)) return false;
    const QJsonValue style = object.value(QStringLiteral("style"));
    if (!style.isUndefined()) {
        int bits = 0;
        if (!ReadNumber(style, 0, 0xFFFF, &bits)) return false;
        control->style = uint32_t(bits);
    }
    const QJsonValue isDefault = object.value(QStringLiteral("default"));
    if (!isDefault.isUndefined()) {
        if (!isDefault.isBool()) return false;
        control->isDefault = isDefault.toBool();
    }
    return true;
}

}  // namespace

const DialogControlTemplate* DialogTemplate::Control(uint32_t id) const
{
    for (const DialogControlTemplate& control : controls) {
        if (control.id == id) return &control;
    }
    return nullptr;
}

std::optional<DialogTemplate> ParseDialogTemplate(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kDialogTemplateMaxBytes) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject root = document.object();
    DialogTemplate result;
    if (!ReadText(root.value(QStringLiteral("caption")), &result.caption)) return std::nullopt;
    const QJsonValue font = root.value(QStringLiteral("font"));
    if (!font.isUndefined()) {
        if (!font.isObject()) return std::nullopt;
        const QJsonObject fontObject = font.toObject();
        if (!ReadText(fontObject.value(QStringLiteral("name")), &result.fontName)) return std::nullopt;
        if (!ReadNumber(fontObject.value(QStringLiteral("size")), 1, 72, &result.fontSize)) return std::nullopt;
    }
    const QJsonValue size = root.value(QStringLiteral("size"));
    if (!size.isArray() || size.toArray().size() != 2) return std::nullopt;
    if (!ReadNumber(size.toArray()[0], 1, kDialogTemplateMaxUnits, &result.cx) ||
        !ReadNumber(size.toArray()[1], 1, kDialogTemplateMaxUnits, &result.cy)) {
        return std::nullopt;
    }
    const QJsonValue controls = root.value(QStringLiteral("controls"));
    if (!controls.isArray()) return std::nullopt;
    const QJsonArray items = controls.toArray();
    if (items.size() > kDialogTemplateMaxControls) return std::nullopt;
    for (const QJsonValue& item : items) {
        DialogControlTemplate control;
        if (!ReadControl(item, &control)) return std::nullopt;
        result.controls.push_back(control);
    }
    return result;
}

QSize DialogBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((letters / 26 + 1) / 2, metrics.height());
}
