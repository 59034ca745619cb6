// The about box and the legal-text viewer, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrlQuery>

#include <zlib.h>

#include "gui/app/language_manager.h"
#include "gui/app/param_store.h"
#include "gui/recovery/view_license_dialog.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/program_settings.h"
#include "gui/wizard/about_dialog.h"
#include "testsupport/scratch_dir.h"

// Takes the URLs QDesktopServices hands to the mailto handler.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Kept in the catcher, so the URLs can be examined after the dialog is gone.
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this by its name through the meta-object, so it has to be a slot, and
    // the class needs the moc include at the end of the file.
    void handle(const QUrl& url) { urls.append(url); }
};

namespace {

// Initialised before main runs, so the drive list is told to start empty before any test can use
// it. The comma expression makes the call and then yields true; the constant exists only for that
// effect.
[[maybe_unused]] const bool kDriveListStartsEmpty = (CDriveListManager::startEmptyForTest(), true);

// In the process's own folder: the test processes of the binary run at once
// and share TEST_TMPDIR.
QString tempPath(const QString& name)
{
    return QDir(QString::fromStdString(testsupport::ProcessScratchFolder())).filePath(name);
}

// zlib's own gunzip of one member.
QByteArray gunzip(const QByteArray& data)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib accept only the gzip format, so a plain zlib stream
    // would fail the test.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return {};
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    char buffer[65536];
    int status = Z_OK;
    // Unpacks in pieces of 64 KB; avail_out tells how much of the buffer was left unused. Cut-off
    // input ends the loop too, because inflate then returns an error instead of Z_OK.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    // Only a complete stream counts. Damaged or shortened data gives an empty array, which the
    // caller checks for.
    return status == Z_STREAM_END ? out : QByteArray();
}

// With the local computer in the drive list, so that the remembered log
// finds its provider.
class AboutDialogTest : public drive_fixture::DriveArrayTest {
protected:
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        // The index 0 confirms that the list was empty before and the computer is its first entry.
        ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
    }
    void TearDown() override
    {
        // Undoes the process-wide switch and URL handler here as well, because a failed ASSERT
        // leaves a test before its own last lines.
        CParamStore::instance().setBool(40, false);
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        DriveArrayTest::TearDown();
    }
    void useLog(const QString& path) { settings::ProgramSettings::shared()->setPath(3, VirtualPath::make(path)); }
};

TEST_F(AboutDialogTest, ButtonsFollowTheLanguagesAndTheLogSwitch)
{
    for (bool logEvents : {false, true}) {
        SCOPED_TRACE(logEvents);
        // Set before the dialog is built, because the button's state is checked right after
        // construction.
        CParamStore::instance().setBool(40, logEvents);
        CAboutDialog dialog;
        CAboutWidget* widget = dialog.aboutWidget();
        EXPECT_EQ(widget->sendLogButton()->isEnabled(), logEvents);
        // A precondition for the next check: the language button is expected to be missing only
        // when there is no second language to choose.
        ASSERT_LE(CLanguageManager::instance().available().size(), 1) << "the test process has one language";
        EXPECT_EQ(widget->languageButton(), nullptr);
        EXPECT_TRUE(widget->okButton()->isDefault());
        EXPECT_EQ(widget->sendLogButton()->text(), QStringLiteral("Send Log..."));
        EXPECT_TRUE(widget->productLink()->text().contains(QStringLiteral("color:#fff\">Quillery Software</span>")));
        EXPECT_TRUE(widget->supportLink()->text().startsWith(QStringLiteral("<a href=\"mailto:")));
        EXPECT_FALSE(widget->hardwareLabel()->text().isEmpty());
        EXPECT_FALSE(widget->osLabel()->text().isEmpty());
        EXPECT_FALSE(CAboutDialog::aboutPicture().isEmpty());
        // Equal minimum and maximum sizes leave the user nothing to resize.
        EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "fixed size";
        // One picture is enough; it is taken in the pass with the log button enabled.
        if (logEvents) qm_testing::grabWidget(&dialog, QStringLiteral("CAboutDialog"));
    }
}

// The texts over the picture's dark blue are white, headings and captions
// included; only the rights line at the foot keeps its brown.
TEST_F(AboutDialogTest, TheTextsOnThePictureAreWhite)
{
    CAboutDialog dialog;
    const QList<QLabel*> labels = dialog.aboutWidget()->findChildren<QLabel*>();
    // Keeps the test from passing on nothing: with no labels found, the loop would check no
    // colours.
    ASSERT_GE(labels.size(), 9);
    int brown = 0;
    for (QLabel* label : labels) {
        const QColor colour = label->palette().color(QPalette::Active, QPalette::WindowText);
        if (colour == QColor(128, 64, 0)) {
            ++brown;
            continue;
        }
        EXPECT_EQ(colour, QColor(Qt::white)) << label->text().toStdString();
    }
    // Exactly one brown label is allowed, so a second one left unconverted fails as well as a
    // missing one.
    EXPECT_EQ(brown, 1);
    qm_testing::grabWidget(&dialog, QStringLiteral("CAboutDialog-colours"));
}

TEST_F(AboutDialogTest, TheMailedLogDecodesBackToTheLogText)
{
    // With the switch off the button is disabled and the click would do nothing.
    CParamStore::instance().setBool(40, true);
    // Enough varied text that the Base64 lines hold "+" and "/".
    QString text;
    // The product modulo 1000 scatters the numbers, for example 919 for i = 1 and 838 for i = 2,
    // so the text does not compress to almost nothing. Accents, a Chinese character and URL
    // delimiters test the encoding on the way.
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("%1 record \u00e9\u00fc \u4e2d %2 ~?&=+#\n").arg(i).arg(i * 7919 % 1000);
    const QString path = tempPath(QStringLiteral("program.log"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file starts with the UTF-8 byte-order mark, which the expected text does not
        // contain.
        file.write("\xEF\xBB\xBF" + text.toUtf8());
    }
    useLog(path);
    UrlCatcher catcher;
    // Installed before the click, so the URL lands in the catcher and no mail program is started.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "handle");
    CAboutDialog dialog;
    QTest::mouseClick(dialog.aboutWidget()->sendLogButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << "the box closes first";
    ASSERT_EQ(catcher.urls.size(), 1);
    const QUrl url = catcher.urls.first();
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QString::fromLatin1(kSupportMailAddress));
    // A raw "+" may reach the mail program as a blank: the body carries it
    // percent-encoded.
    EXPECT_FALSE(url.query(QUrl::FullyEncoded).contains(QLatin1Char('+')));
    // Shows that the body really held a plus sign; the check above would also pass if there were
    // none.
    EXPECT_TRUE(url.query(QUrl::FullyEncoded).contains(QStringLiteral("%2B")));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Log report"));
    const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    const QString head = QStringLiteral("=================== program.log ======================\n");
    const QString tail = QStringLiteral("\n===================================================\n");
    ASSERT_TRUE(body.startsWith(head)) << body.left(80).toStdString();
    ASSERT_TRUE(body.endsWith(tail));
    // Cuts off the frame by the lengths of head and tail, leaving the Base64 lines between them.
    const QString packed = body.mid(head.size(), body.size() - head.size() - tail.size());
    EXPECT_TRUE(packed.contains(QLatin1Char('+'))) << "the case the encoding is for";
    for (const QString& line : packed.split(QLatin1Char('\n'))) EXPECT_LE(line.size(), 80);
    // The strict option rejects any foreign character, so the line breaks must be removed first. A
    // decoding error gives an empty array and shows up in the check after gunzip.
    const QByteArray gz =
        QByteArray::fromBase64(packed.toLatin1().replace('\n', ""), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray utf16 = gunzip(gz);
    ASSERT_FALSE(utf16.isEmpty());
    // The unpacked bytes are UTF-16 code units, two bytes apiece, so 800 bytes make 400 units. The
    // length is passed because the data has no terminating zero to stop at.
    const QString decoded = QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.constData()), utf16.size() / 2);
    EXPECT_EQ(decoded, text) << "the byte-order mark is skipped";
    // The catcher is a local object and is destroyed before TearDown runs, so the handler is taken
    // out here.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

TEST_F(AboutDialogTest, AnEmptyLogSendsOnlyTheFrameAndFailuresAreReported)
{
    CParamStore::instance().setBool(40, true);
    const QString path = tempPath(QStringLiteral("empty.log"));
    {
        QFile file(path);
        // Opening for writing creates the file, and nothing is written, so the log exists but has
        // a length of 0.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    useLog(path);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "handle");
    {
        CAboutDialog dialog;
        QTest::mouseClick(dialog.aboutWidget()->sendLogButton(), Qt::LeftButton);
    }
    ASSERT_EQ(catcher.urls.size(), 1);
    // The frame still names the file, with an empty line where the packed text would be.
    EXPECT_EQ(QUrlQuery(catcher.urls.first()).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("=================== empty.log ======================\n\n"
                             "===================================================\n"));

    // The folder does not exist either, so the log cannot be opened.
    useLog(tempPath(QStringLiteral("missing/none.log")));
    {
        // The answerer must exist before the click, because the message box blocks inside
        // mouseClick until something answers it.
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Unable to open log file."), QMessageBox::Ok);
        CAboutDialog dialog;
        QTest::mouseClick(dialog.aboutWidget()->sendLogButton(), Qt::LeftButton);
    }
    // Still the one URL from the empty log: a log that cannot be opened sends no mail.
    EXPECT_EQ(catcher.urls.size(), 1);
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    // The readable log is back, so the message expected next can only come from launching the mail
    // program.
    useLog(path);
    {
        // The offscreen platform opens no URL.
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Unable to launch mail client."), QMessageBox::Ok);
        CAboutDialog dialog;
        QTest::mouseClick(dialog.aboutWidget()->sendLogButton(), Qt::LeftButton);
    }
}

TEST_F(AboutDialogTest, TheLicenceAgreementKeepsTheBoxTheLegalNoticesCloseIt)
{
    QWidget owner;
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("License Agreement"), QMessageBox::Ok, true,
                        QStringLiteral("CViewLicenseDialog_agreement"));
        CAboutDialog dialog(&owner);
        QTest::mouseClick(dialog.aboutWidget()->eulaButton(), Qt::LeftButton);
        EXPECT_EQ(answerer.answered(), 1);
        // The result is still 0, so the agreement did not make the about box accept; the legal
        // notices below do.
        EXPECT_EQ(dialog.result(), 0) << "still open";
    }
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Legal Notices"), QMessageBox::Ok, true, QStringLiteral("CViewLicenseDialog"));
        CAboutDialog dialog(&owner);
        QTest::mouseClick(dialog.aboutWidget()->legalButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(answerer.answered(), 1);
    }
    EXPECT_TRUE(licenseAgreementText().contains(QStringLiteral("License Agreement")));
}

// The last constructor argument picks the form: true gives the legal notices as plain text, false
// the agreement as rich text.
TEST(ViewLicenseDialog, BothFormsTheirSizeAndTheirEndings)
{
    QWidget owner;
    CViewLicenseDialog legal(&owner, legalNoticeText(), true);
    EXPECT_EQ(legal.windowTitle(), QStringLiteral("Legal Notices"));
    EXPECT_EQ(legal.size(), QSize(450, 250));
    EXPECT_TRUE(legal.isSizeGripEnabled());
    EXPECT_TRUE(legal.textView()->isReadOnly());
    // The text comes back unchanged, so nothing in it was taken for markup.
    EXPECT_EQ(legal.textView()->toPlainText(), legalNoticeText());
    EXPECT_TRUE(legalNoticeText().contains(QStringLiteral("\u00A9 2000-2012")));

    CViewLicenseDialog agreement(nullptr, QStringLiteral("<p>Rich <b>text</b></p>"), false);
    EXPECT_EQ(agreement.windowTitle(), QStringLiteral("License Agreement"));
    // The tags are gone from the plain text, which shows that they were interpreted.
    EXPECT_EQ(agreement.textView()->toPlainText(), QStringLiteral("Rich text")) << "shown as rich text";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Compares the frame geometry, so the window frame counts in the centring.
    EXPECT_EQ(agreement.frameGeometry().center(), screen.center()) << "no parent: centred";

    // Only "OK" accepts; Escape and closing reject.
    struct Case {
        const char* how;
        int result;
    };
    for (const Case& c :
         {Case{"ok", QDialog::Accepted}, Case{"escape", QDialog::Rejected}, Case{"close", QDialog::Rejected}}) {
        SCOPED_TRACE(c.how);
        CViewLicenseDialog dialog(&owner, QStringLiteral("x"), true);
        // exec() blocks, so the action is queued beforehand and runs once the dialog's event loop
        // has started. The name is copied into the lambda as a string, and the dialog as context
        // drops the call if it is destroyed first.
        QTimer::singleShot(0, &dialog, [&dialog, how = std::string(c.how)] {
            if (how == "ok")
                QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
            else if (how == "escape")
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                dialog.close();
        });
        qm_testing::ModalBoxAnswerer answerer;
        // The dialog is the test's own: the answerer must leave it alone.
        EXPECT_EQ(dialog.exec(), c.result);
    }
}

}  // namespace

#include "about_dialog_test.moc"
