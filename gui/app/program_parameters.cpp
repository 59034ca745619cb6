#include "gui/app/program_parameters.h"

#include <QCoreApplication>

#include <iterator>

#include "gui/app/param_store.h"

COvzParam::~COvzParam() = default;

QString COvzParam::key() const { return parameterKey(m_id); }

COvzParamRangeT<int>* createIntRangeParam(int32_t id, int minimum, int maximum, int defaultValue)
{
    return new COvzParamRangeT<int>(id, kParamIntRange, minimum, maximum, defaultValue);
}

COvzParamRangeT<double>* createDoubleRangeParam(int32_t id, double minimum, double maximum, double defaultValue)
{
    return new COvzParamRangeT<double>(id, kParamDoubleRange, minimum, maximum, defaultValue);
}

COvzParamBaseT<bool>* createBoolParam(int32_t id, bool defaultValue)
{
    return new COvzParamBaseT<bool>(id, kParamBool, defaultValue);
}

COvzParamString* createStringParam(int32_t id, const QString& defaultValue)
{
    return new COvzParamString(id, kParamString, defaultValue, 0);
}

COvzParamEnum* createEnumParam(int32_t id, const QVector<COvzParam::EnumValueId>& allowed,
                               COvzParam::EnumValueId defaultValue)
{
    return new COvzParamEnum(id, kParamEnum, allowed, defaultValue);
}

COvzParamBaseT<QList<unsigned int>>* createListParam(int32_t id, const QList<unsigned int>& defaultValue)
{
    return new COvzParamBaseT<QList<unsigned int>>(id, kParamList, defaultValue);
}

COvzParamBaseT<QSet<unsigned int>>* createSetParam(int32_t id, const QSet<unsigned int>& defaultValue)
{
    return new COvzParamBaseT<QSet<unsigned int>>(id, kParamSet, defaultValue);
}

QString enumValueText(COvzParam::EnumValueId value)
{
    static const char* const kTexts[] = {
        QT_TRANSLATE_NOOP("ogui", "enabled"),
        QT_TRANSLATE_NOOP("ogui", "disabled"),
        QT_TRANSLATE_NOOP("ogui", "on"),
        QT_TRANSLATE_NOOP("ogui", "off"),
        QT_TRANSLATE_NOOP("ogui", "Yes"),
        QT_TRANSLATE_NOOP("ogui", "No"),
        QT_TRANSLATE_NOOP("ogui", "Fixed"),
        QT_TRANSLATE_NOOP("ogui", "Auto"),
        QT_TRANSLATE_NOOP("ogui", "Byte by byte"),
        QT_TRANSLATE_NOOP("ogui", "Compressed (Kestrum compatible)"),
        QT_TRANSLATE_NOOP("ogui", "98Mb ZIP 100Mb"),
        QT_TRANSLATE_NOOP("ogui", "648Mb CD 650Mb"),
        QT_TRANSLATE_NOOP("ogui", "698Mb CD 700Mb"),
        QT_TRANSLATE_NOOP("ogui", "4Gb FAT32 4.0Gb"),
        QT_TRANSLATE_NOOP("ogui", "4600Mb DVD 4.5Gb"),
        QT_TRANSLATE_NOOP("ogui", "4800Mb DVD 4.7Gb"),
        QT_TRANSLATE_NOOP("ogui", "8650Mb DVD 8.5Gb"),
    };
    const int index = static_cast<int>(value) - 1;
    if (index < 0 || index >= static_cast<int>(std::size(kTexts))) return QString();
    return QCoreApplication::translate("ogui", kTexts[index]);
}
