/*
 * Clicks through the stop dialog: OK closes it as accepted with choice() equal to the checked
 * option, 1 to 3, and Cancel rejects it with choice() at 0.
 */
#include "gui/wizard/stop_scan_dialog.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>

#include "gui/testing/grab.h"

namespace {

TEST(StopScanDialog, OkChoosesTheSelectedOptionAndCancelChoosesNothing)
{
    // Each round builds a new dialog, so the preselected first option is checked before the round
    // changes it.
    for (int wanted : {1, 2, 3}) {
        CStopScanDlg dialog(nullptr);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Stop Detailed Scan"));
        EXPECT_TRUE(dialog.option(1)->isChecked()) << "the first option at start";
        EXPECT_TRUE(dialog.okButton()->isDefault());
        dialog.option(wanted)->setChecked(true);
        dialog.show();
        dialog.okButton()->click();
        EXPECT_EQ(dialog.choice(), wanted);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        if (wanted == 1) qm_testing::grabWidget(&dialog);
    }
    CStopScanDlg cancelled(nullptr);
    cancelled.show();
    cancelled.cancelButton()->click();
    EXPECT_EQ(cancelled.choice(), 0);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(cancelled.size(), cancelled.minimumSizeHint());
}

}  // namespace
