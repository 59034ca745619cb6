// The checkable widget, the address edit and the statistics line.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLayout>
#include <QTest>

#include "gui/testing/grab.h"
#include "gui/widgets/checkable_widget.h"
#include "gui/widgets/file_manager_statistic.h"
#include "gui/widgets/ip_addr_edit.h"
#include "gui/widgets/replacement_char_edit.h"

namespace {

TEST(CheckableWidget, TheBoxEnablesTheEditor)
{
    CCheckableWidget* widget = CCheckableWidget::createWithLineEdit("File id:");
    // The widget is created without a parent, so the test has to own it; the line edit is its
    // child and goes with it.
    std::unique_ptr<CCheckableWidget> owner(widget);
    EXPECT_EQ(widget->lineEdit()->parent(), widget);
    EXPECT_FALSE(widget->isChecked());
    EXPECT_FALSE(widget->lineEdit()->isEnabled());
    struct Case {
        Qt::CheckState state;
        bool enabled;
    };
    widget->checkBox()->setTristate(true);
    // The partial state counts as checked for the editor. The list ends with Unchecked so that the
    // click below starts from a known state.
    for (const Case& c : {Case{Qt::Checked, true}, Case{Qt::Unchecked, false}, Case{Qt::PartiallyChecked, true},
                          Case{Qt::Unchecked, false}}) {
        widget->checkBox()->setCheckState(c.state);
        EXPECT_EQ(widget->lineEdit()->isEnabled(), c.enabled) << c.state;
    }
    // With three states on, a click on an unchecked box moves it to partially checked, not to
    // checked; isChecked() and the editor must still report it as on.
    QTest::mouseClick(widget->checkBox(), Qt::LeftButton);
    EXPECT_TRUE(widget->isChecked());
    EXPECT_TRUE(widget->lineEdit()->isEnabled());

    auto* edit = new CReplacementCharEdit(nullptr, QChar('_'));
    CCheckableWidget withChar("Replace with:", edit);
    EXPECT_EQ(withChar.replacementCharEdit(), edit);
    EXPECT_EQ(edit->parent(), &withChar);  // taken over by the layout
    EXPECT_FALSE(edit->isEnabled());
}

TEST(IPAddrEdit, ParseTable)
{
    // The result tells four outcomes apart: 0 for a rejected text, 1 for one without any number, 2
    // for an incomplete address and 3 for a complete one. The validator maps 1 and 3 to
    // Acceptable, so an empty field may be left as it is. In the address a missing number counts
    // as zero: "192..0.1" gives 0xC0 in the lowest byte and 1 in the highest, 0x010000C0.
    struct Case {
        const char* text;
        int result;
        quint32 address;
        QValidator::State state;
    };
    const Case cases[] = {
        {"192.168.0.1", 3, 0x0100A8C0, QValidator::Acceptable},
        {" 192 . 168 .0 . 1 ", 3, 0x0100A8C0, QValidator::Acceptable},
        {"", 1, 0, QValidator::Acceptable},
        {"...", 1, 0, QValidator::Acceptable},
        {"192.168", 2, 0x0000A8C0, QValidator::Intermediate},
        {"192..0.1", 2, 0x010000C0, QValidator::Intermediate},
        {"255.255.255.255", 3, 0xFFFFFFFF, QValidator::Acceptable},
        {"256.1.1.1", 0, 0, QValidator::Invalid},
        {"1.2.3.4.5", 0, 0, QValidator::Invalid},
        {"1.2.x.4", 0, 0, QValidator::Invalid},
        {"-1.2.3.4", 0, 0, QValidator::Invalid},
    };
    CIPAddrValidator validator;
    for (const Case& c : cases) {
        // Starting from a value that is not zero proves that the parser really writes the 0
        // expected for "" and "...". After a rejected text the address is not compared, so callers
        // can't rely on it.
        quint32 address = 0xDEADBEEF;
        EXPECT_EQ(parseIPv4Address(QString::fromLatin1(c.text), &address), c.result) << c.text;
        if (c.result != 0) {
            EXPECT_EQ(address, c.address) << c.text;
        }
        QString text = QString::fromLatin1(c.text);
        // The cursor position is passed by reference; validating must not move it.
        int pos = 2;
        EXPECT_EQ(validator.validate(text, pos), c.state) << c.text;
        EXPECT_EQ(pos, 2);
    }
    // The first number sits in the lowest byte, whatever the host's order.
    quint32 address = 0;
    ASSERT_EQ(parseIPv4Address("192.168.0.1", &address), 3);
    // Shifting takes the bytes out by value, so the check gives the same answer on little and big
    // endian hosts.
    const unsigned char bytes[4] = {static_cast<unsigned char>(address), static_cast<unsigned char>(address >> 8),
                                    static_cast<unsigned char>(address >> 16),
                                    static_cast<unsigned char>(address >> 24)};
    EXPECT_EQ(bytes[0], 192);
    EXPECT_EQ(bytes[1], 168);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(formatIPv4Address(address), "192.168.0.1");
    // Zero belongs in this list: it must be formatted as four written numbers, since an empty text
    // would parse with result 1 instead of 3.
    for (quint32 value : {0u, 0xFFFFFFFFu, 0x0A000001u, 0x12345678u}) {
        quint32 back = 0;
        ASSERT_EQ(parseIPv4Address(formatIPv4Address(value), &back), 3);
        EXPECT_EQ(back, value);
    }
    CIPAddrEdit edit;
    // The keys arrive one by one, so every prefix such as "10." has to pass as Intermediate; a
    // validator that called incomplete text Invalid would block typing altogether.
    QTest::keyClicks(&edit, "10.0.300");
    EXPECT_EQ(edit.text(), "10.0.30");  // the third 0 would make 300
}

TEST(FileManagerStatistic, Texts)
{
    CFileManagerStatistic line;
    EXPECT_EQ(line.markedLabel()->text(), "Marked 0 Bytes in 0 files in 0 folders");
    EXPECT_EQ(line.totalLabel()->text(), "Total 0 Bytes in 0 files in 0 folders ");
    // 1572864 is 1.5 * 1048576, hence two decimals and MB.
    line.updateMarkedFiles(1572864, 12345, 7);
    EXPECT_EQ(line.markedLabel()->text(), "Marked 1.50 MB in 12345 files in 7 folders");
    line.updateTotalSize(1, 1, 1);
    // A single byte gets the singular, while files and folders keep the plural even for 1. The
    // trailing space is part of the total text.
    EXPECT_EQ(line.totalLabel()->text(), "Total 1 Byte in 1 files in 1 folders ");
    line.setLabelsMinimumWidth();
    EXPECT_EQ(line.markedLabel()->minimumWidth(), 230);
    EXPECT_EQ(line.totalLabel()->minimumWidth(), 230);
    ASSERT_EQ(line.layout()->count(), 4);
    auto* separator = qobject_cast<QFrame*>(line.layout()->itemAt(0)->widget());
    // The cast gives null unless the first item is a QFrame, so this has to stop the test before
    // the frame style is read.
    ASSERT_NE(separator, nullptr);
    EXPECT_EQ(separator->frameStyle(), 53);
    EXPECT_EQ(line.layout()->itemAt(1)->widget(), line.markedLabel());
    EXPECT_EQ(line.layout()->itemAt(3)->widget(), line.totalLabel());
    // 8053063680 is 7.5 * 2^30 and needs more than 32 bits.
    line.updateTotalSize(8053063680, 20480, 311);
    line.resize(line.sizeHint());
    qm_testing::grabWidget(&line, QStringLiteral("CFileManagerStatistic"));
}

}  // namespace
