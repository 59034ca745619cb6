/*
 * Drives three widgets through their public calls and checks visibility, size and text. Text
 * widths and wrapped heights are compared with each other or with the label's own font metrics,
 * since they change with the font of the machine. Some tests also hand the finished widget to
 * grabWidget.
 */
#include "gui/app/ext_label.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLayout>

#include "gui/testing/grab.h"

namespace {

TEST(ExtLabel, EmptyTextHidesAndAMinimumWidth)
{
    CExtLabel label(0);
    EXPECT_TRUE(label.isHidden());
    EXPECT_EQ(label.minimumWidth(), 50);
    label.setText(QStringLiteral("Shown"));
    // A window that was never shown counts as hidden too, so this proves that setText itself
    // showed the label.
    EXPECT_FALSE(label.isHidden());
    label.setText(QString());
    EXPECT_TRUE(label.isHidden());
    label.resize(10, 10);
    EXPECT_GE(label.width(), 50);
}

TEST(ExtLabel, OneLineSizeIsTheRawTextWidth)
{
    const QString text = QStringLiteral("<b>Bold</b> and plain");
    CExtLabel label(text, 0);
    label.setContentsMargins(3, 0, -2, 0);
    label.setWrapMode(0);
    // The tags are measured as plain characters. Of the margins only the left 3 counts: the right
    // one of -2 must not shorten the width to text plus 1.
    const int expected = label.fontMetrics().boundingRect(text).width() + 3;
    EXPECT_EQ(label.sizeHint().width(), expected);
    EXPECT_EQ(label.heightForWidth(10), label.height());
    EXPECT_EQ(label.heightForWidth(1000), label.height());
}

TEST(ExtLabel, WrappedHeightFollowsTheWidth)
{
    const QString text = QStringLiteral("A rather long text that is going to wrap over several lines at words");
    for (int mode : {1, 2}) {
        CExtLabel label(text, mode);
        label.resize(120, 20);
        label.setWrapMode(mode);
        label.show();
        const int narrow = label.heightForWidth(120);
        const int wide = label.heightForWidth(600);
        EXPECT_LT(wide, narrow) << "fewer lines at a greater width, mode " << mode;
        EXPECT_EQ(label.heightForWidth(120), narrow) << mode;
        // A resize fixes the height for the new width, both ways.
        label.resize(600, label.height());
        // The old height was passed in, so the label itself must have replaced it.
        EXPECT_EQ(label.height(), wide) << mode;
        label.resize(120, label.height());
        EXPECT_EQ(label.height(), narrow) << mode;
        // A new text is laid out again at the same width.
        label.setText(text + QStringLiteral(" and then some more words to wrap"));
        EXPECT_GT(label.heightForWidth(120), narrow) << mode;
        qm_testing::grabWidget(&label, QStringLiteral("CExtLabel"));
    }
}

TEST(MultilineTruncatedQLine, BlueLinesCutToTheWidth)
{
    CMultilineTruncatedQLine lines({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    lines.resize(120, 60);
    lines.show();
    lines.setLines({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
    // The same QLabel pointers are read after each later setLines, so the widget has to keep its
    // labels and change only their text.
    const QList<QLabel*> labels = lines.labels();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[1]->text(), QStringLiteral("<FONT COLOR=\"#0000FF\">beta</FONT>"));
    lines.setLines({QStringLiteral("x"), QStringLiteral("y")});
    // Two texts for three labels are refused, and the first label keeps alpha.
    EXPECT_EQ(labels[0]->text(), QStringLiteral("<FONT COLOR=\"#0000FF\">alpha</FONT>"));
    const QString wide = QStringLiteral("a very long line of text that cannot fit into the widget at all");
    lines.setLines({wide, QStringLiteral("b"), QStringLiteral("c")});
    for (QLabel* label : labels) EXPECT_TRUE(label->text().startsWith(QStringLiteral("<FONT COLOR=\"#0000FF\">")));
    // U+2026 is the ellipsis that stands for the part cut off at 120 pixels.
    EXPECT_TRUE(labels[0]->text().contains(QChar(0x2026)));
    EXPECT_FALSE(labels[0]->text().contains(wide));
    lines.layout()->activate();
    qm_testing::grabWidget(&lines, QStringLiteral("CMultilineTruncatedQLine"));
    lines.resize(1200, 60);
    // The full text returns at 1200 pixels, so the widget must cut from a kept copy, not from the
    // shortened text.
    EXPECT_TRUE(labels[0]->text().contains(wide));
    QFont bold = lines.font();
    bold.setBold(true);
    lines.setLinesFont(bold);
    EXPECT_TRUE(labels[2]->font().bold());
}

TEST(SelfRaisedMessageBox, AFixedSizeDialog)
{
    SelfRaisedMessageBox box(QMessageBox::Warning, QStringLiteral("Quillmend"), QStringLiteral("A notice."),
                             QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    // windowType masks the hint bits out, so the extra flag must leave the box a dialog.
    EXPECT_EQ(box.windowType(), Qt::Dialog);
    EXPECT_EQ(box.text(), QStringLiteral("A notice."));
    EXPECT_EQ(box.standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
    qm_testing::grabWidget(&box, QStringLiteral("SelfRaisedMessageBox"));
}

}  // namespace
