// CRangeEditValidator: couples two size editors so that the second one's
// range follows the first one's value: mode 0 a start and an end, 1 a start
// and an inclusive last position, 2 a start and a size. values() is the
// final check of a dialog: it tells the user which value is out of range.
#pragma once

#include <QObject>

#include "gui/app/int_types.h"

class CDriveSizeWidget;

class CRangeEditValidator : public QObject {
    Q_OBJECT
public:
    // total: the upper limit of the values, -1 for none; minimumGap: the
    // smallest distance between the values (mode 1 stores one less), or the
    // smallest size; firstMinimum: the first editor's minimum.
    CRangeEditValidator(CDriveSizeWidget* first, CDriveSizeWidget* second, int mode, qint64 total, qint64 minimumGap,
                        QObject* parent, qint64 firstMinimum = 0);

    void setValues(qint64 first, qint64 second);
    void revalidate();
    bool values(qint64* first, qint64* second, bool showMessage);

    qint64 minimumGap() const { return m_gap; }

    // The text values() shows for an editor out of its range.
    static QString rangeMessage(const CDriveSizeWidget& editor);

private slots:
    void _onFirstEdited(qint64 nValue);

private:
    bool checkEditor(CDriveSizeWidget* editor, qint64* value, bool showMessage);

    CDriveSizeWidget* m_first;
    CDriveSizeWidget* m_second;
    qint64 m_gap;
    qint64 m_total;
    int m_mode;
};
