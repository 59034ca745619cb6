#include "gui/app/progress_bar_ex.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QTest>

#include "gui/app/ext_label.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/widgets/replacement_char_edit.h"
#include "gui/widgets/separator_widget.h"

namespace {

TEST(ProgressBarEx, TimeLine)
{
    CProgressBarEx bar(QString(), 0);
    EXPECT_TRUE(bar.timeLabel()->isHidden());
    struct Case {
        qint64 elapsed;
        qint64 remaining;
        const char* line;
    };
    const Case cases[] = {
        {15000, 900000, "Time elapsed: 15s"},  // within the elapsed-only period
        {25000, 30000, "Time elapsed: 25s, remaining: less than 1 minute"},
        {25000, 3725000, "Time elapsed: 25s, remaining: 1h 2m"},
        {25000, 0, "Time elapsed: 25s, remaining: 1h 2m"},  // a time of 0 keeps the last line
        {-1, 5000, "Time elapsed: 25s, remaining: 1h 2m"},
    };
    for (const Case& c : cases) {
        bar.setValue(10, c.elapsed, c.remaining);
        EXPECT_EQ(bar.bar()->value(), 10);
        EXPECT_EQ(bar.timeLabel()->text(), c.line) << c.elapsed << " " << c.remaining;
        EXPECT_FALSE(bar.timeLabel()->isHidden());
    }
    bar.setTimeVisible(false);
    EXPECT_TRUE(bar.timeLabel()->isHidden());
    bar.setValue(50, 15000, 5000);  // no longer updated
    EXPECT_EQ(bar.bar()->value(), 50);
    EXPECT_EQ(bar.timeLabel()->text(), "Time elapsed: 25s, remaining: 1h 2m");
    bar.setTimeVisible(true);
    EXPECT_FALSE(bar.timeLabel()->isHidden());

    // Formats and the period.
    bar.setElapsedOnlyPeriod(-5);
    bar.setTimeUnits(6, 4);
    bar.setTimeUnitCounts(0, 1);
    bar.setValue(1, 25500, 3725000);
    EXPECT_EQ(bar.timeLabel()->text(), "Time elapsed: 25s 500ms, remaining: 1h");
    bar.setElapsedOnlyPeriod(30000);
    bar.setValue(1, 25500, 3725000);
    EXPECT_EQ(bar.timeLabel()->text(), "Time elapsed: 25s 500ms");
}

// The widgets of a layout from top to bottom (vertical) or left to right.
QList<QWidget*> order(CProgressBarEx& bar, bool horizontal)
{
    QList<QWidget*> widgets = {bar.textLabel(), bar.timeLabel(), bar.bar()};
    std::stable_sort(widgets.begin(), widgets.end(), [&](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapTo(&bar, QPoint(0, 0));
        const QPoint pb = b->mapTo(&bar, QPoint(0, 0));
        return horizontal ? pa.x() < pb.x() : (pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x());
    });
    return widgets;
}

TEST(ProgressBarEx, Layouts)
{
    for (int layout = 0; layout <= 5; ++layout) {
        CProgressBarEx bar("Caption", layout);
        bar.setValue(1, 1000, 1000);
        bar.resize(700, 120);
        if (layout == 5) {
            EXPECT_EQ(bar.layout(), nullptr);
            continue;
        }
        ASSERT_NE(bar.layout(), nullptr) << layout;
        bar.layout()->activate();
        const QList<QWidget*> got = order(bar, layout == 4);
        QList<QWidget*> expected;
        switch (layout) {
        case 0:
            expected = {bar.textLabel(), bar.timeLabel(), bar.bar()};
            break;
        case 1:
            expected = {bar.textLabel(), bar.timeLabel(), bar.bar()};
            break;
        case 2:
            expected = {bar.bar(), bar.textLabel(), bar.timeLabel()};
            break;
        case 3:
            expected = {bar.bar(), bar.timeLabel(), bar.textLabel()};
            break;
        default:
            expected = {bar.textLabel(), bar.bar(), bar.timeLabel()};
            break;
        }
        EXPECT_EQ(got, expected) << layout;
        const bool labelsBeside = layout == 0 || layout == 2;
        if (layout != 4) {
            EXPECT_EQ(bar.textLabel()->mapTo(&bar, QPoint()).y() == bar.timeLabel()->mapTo(&bar, QPoint()).y(),
                      labelsBeside)
                << layout;
        }
        EXPECT_EQ(bar.bar()->minimumWidth(), 250);
        if (layout == 1 || layout == 3) {
            EXPECT_EQ(bar.timeLabel()->minimumWidth(), 250);
        }
    }
    CProgressBarEx shot("Scanning", 0);
    shot.setRange(0, 100);
    shot.setValue(40, 25000, 3725000);
    shot.resize(520, shot.sizeHint().height());
    qm_testing::grabWidget(&shot, QStringLiteral("CProgressBarEx"));
}

TEST(ReplacementCharEdit, OneCharacterOrTheOwnersWarning)
{
    CReplacementCharEdit edit(nullptr, QChar('$'));
    EXPECT_EQ(edit.text(), "$");
    EXPECT_EQ(edit.errorText(), "Replacement character must not be an empty string.");
    EXPECT_TRUE(edit.validateInput());
    edit.selectAll();
    QTest::keyClicks(&edit, "ab");
    EXPECT_EQ(edit.text(), "a");  // the maximum length refuses the second
    EXPECT_EQ(edit.character(), QChar('a'));
    edit.clear();
    EXPECT_EQ(edit.character(), QChar('$'));
    edit.setErrorTitle("Broken File Name");
    edit.setErrorText("Replacement character for broken file name must not be an empty string.");
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect("Replacement character for broken file name must not be an empty string.", QMessageBox::Ok);
    EXPECT_FALSE(edit.validateInput());
    EXPECT_EQ(answerer.answered(), 1);
}

TEST(SeparatorWidget, LinesAroundTheCaption)
{
    struct Case {
        const char* text;
        int alignment;
        int minimumWidth;
        const char* parts;  // l line, c caption, from left to right
        int fixedWidth;     // the fixed line's minimum width, -1 none
    };
    const Case cases[] = {
        {"", 0, 0, "l", -1},       {"Title", 0, 0, "lcl", -1},  {"Title", 1, 0, "cl", -1},  {"Title", 1, 20, "lcl", 20},
        {"Title", 2, 0, "lc", -1}, {"Title", 2, 15, "lcl", 15}, {"Title", 1, -4, "cl", -1},
    };
    for (const Case& c : cases) {
        CSeparatorWidget widget(QString::fromLatin1(c.text), c.alignment, c.minimumWidth);
        QString parts;
        int fixed = -1;
        for (int i = 0; i < widget.layout()->count(); ++i) {
            QWidget* part = widget.layout()->itemAt(i)->widget();
            if (auto* line = qobject_cast<QFrame*>(part); line && !qobject_cast<QLabel*>(part)) {
                parts += 'l';
                EXPECT_EQ(line->frameShape(), QFrame::HLine);
                EXPECT_FALSE(line->isEnabled());
                if (line->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed) fixed = line->minimumWidth();
            } else if (qobject_cast<QLabel*>(part)) {
                parts += 'c';
            }
        }
        EXPECT_EQ(parts, QString::fromLatin1(c.parts)) << c.text << c.alignment << c.minimumWidth;
        EXPECT_EQ(fixed, c.fixedWidth) << c.alignment << c.minimumWidth;
    }
}

}  // namespace
