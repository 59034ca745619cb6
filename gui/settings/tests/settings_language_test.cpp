// The settings dialog, its pages and the file-type dialogs set their texts
// again when the language changes, each in its class's own context.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTranslator>

#include "gui/settings/edit_file_types_dlg.h"
#include "gui/settings/file_types_widget.h"
#include "gui/settings/settings_dialog.h"
#include "gui/settings/settings_pages.h"
#include "gui/settings/tests/file_types_fixture.h"

namespace {

// Marks every text of the contexts it knows.
class MarkingTranslator : public QTranslator {
public:
    // This translator loads no file, so the base class would report it as empty, and
    // installTranslator would then return false and send no language change.
    bool isEmpty() const override { return false; }
    // A context outside the list gets a null string, on which Qt goes on to the next translator
    // and at last to the source text. A text looked up in the wrong context therefore shows up
    // without its marks.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        static const char* const kContexts[] = {"settings::CSettingsDialog", "settings::CMainPageTab",
                                                "settings::CLogPageTab", "CFileTypesDialog", "CEditFileTypesDlg"};
        for (const char* known : kContexts)
            if (qstrcmp(context, known) == 0) return QStringLiteral("<") + QString::fromUtf8(source) + u'>';
        return QString();
    }
};

class SettingsLanguageTest : public ::testing::Test {
protected:
    void SetUp() override { types_fixture::install(); }
    void TearDown() override
    {
        // Also needed when an ASSERT ends the test early; removing a translator that is already
        // gone does nothing.
        QCoreApplication::removeTranslator(&translator);
        types_fixture::uninstall();
    }
    MarkingTranslator translator;
};

// The widgets are built before the translator is installed, so marked texts can come only from the
// language change. The main page has not been shown yet, and its texts must follow all the same.
TEST_F(SettingsLanguageTest, TextsFollowTheLanguage)
{
    settings::CSettingsDialog dialog(nullptr, settings::kLogPage);
    CFileTypesDialog types;
    CEditFileTypesDlg editor(nullptr);
    auto* main = static_cast<settings::CMainPageTab*>(dialog.page(settings::kMainPage));
    auto* log = static_cast<settings::CLogPageTab*>(dialog.page(settings::kLogPage));
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    // Qt may post the language change to top-level widgets instead of sending it, so the queue is
    // emptied before the texts are read.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("<Settings>"));
    EXPECT_EQ(dialog.tabs()->tabText(0), QStringLiteral("<Main>"));
    EXPECT_EQ(dialog.applyButton()->text(), QStringLiteral("<&Apply>"));
    EXPECT_EQ(main->debugMode()->text(), QStringLiteral("<Debug Mode>"));
    EXPECT_EQ(log->boxes()[9]->text(), QStringLiteral("<Success>"));
    EXPECT_EQ(types.windowTitle(), QStringLiteral("<Known File Types>"));
    EXPECT_EQ(types.setAsDefaultButton()->text(), QStringLiteral("<Set as Default>"));
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("<Edit User's File Types>"));
    EXPECT_EQ(editor.createButton()->text(), QStringLiteral("<Create File Type>"));

    // The way back matters too: the setters must start from the source text again, or the marks
    // would stay.
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog.tabs()->tabText(0), QStringLiteral("Main"));
    EXPECT_EQ(main->debugMode()->text(), QStringLiteral("Debug Mode"));
    EXPECT_EQ(editor.createButton()->text(), QStringLiteral("Create File Type"));
}

}  // namespace
