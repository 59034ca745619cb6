#include "gui/wizard/about_dialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>
#include <QUrl>
#include <QVBoxLayout>

#include "engine/runtime/system_info.h"
#include "engine/runtime/text_packer.h"
#include "gui/app/language_manager.h"
#include "gui/app/param_store.h"
#include "gui/app/path_parts.h"
#include "gui/app/product_texts.h"
#include "gui/vfs/program_settings.h"
#include "gui/app/visual_style.h"
#include "gui/recovery/view_license_dialog.h"
#include "gui/vfs/vfs_file.h"
#include "gui/app/branding_texts.h"
#include "gui/app/link_texts.h"
#include "gui/wizard/wizard_resources.h"

const char kSupportMailAddress[] = "support@vellmarch.example";

namespace {

constexpr int kLogEventsParameter = 40;
constexpr int kProgramLogKind = 3;
constexpr uint32_t kMailLineWidth = 80;

void makeWhite(QLabel* label)
{
    QPalette palette = label->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, Qt::white);
    label->setPalette(palette);
}

QLabel* linkLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    makeWhite(label);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                   Qt::LinksAccessibleByKeyboard);
    label->setOpenExternalLinks(true);
    label->setTextFormat(Qt::RichText);
    return label;
}

QString linkLabelText(int kind)
{
    return QStringLiteral("<a href=\"") + linkText(kind, 1) + QStringLiteral("\"><span style=\"color:#fff\">") +
           linkText(kind, 0) + QStringLiteral("</span></a>");
}

}  // namespace

// ---------------------------------------------------------------- widget

CAboutWidget::CAboutWidget(const QString& picture, QWidget* parent) : CImageView(picture, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addSpacing(90);

    // Link block.
    auto* links = new QGridLayout;
    links->addItem(new QSpacerItem(140, 5), 0, 0);
    m_productCaption = new QLabel(this);
    m_supportCaption = new QLabel(this);
    for (QLabel* caption : {m_productCaption, m_supportCaption}) {
        makeWhite(caption);
        QFont font = caption->font();
        font.setBold(true);
        caption->setFont(font);
    }
    m_productLink = linkLabel(this);
    m_supportLink = linkLabel(this);
    links->addWidget(m_productCaption, 0, 1);
    links->addWidget(m_productLink, 0, 3);
    links->addWidget(m_supportCaption, 1, 1);
    links->addWidget(m_supportLink, 1, 3);
    layout->addLayout(links);
    setLinkTexts();

    auto* row = new QHBoxLayout;
    row->addSpacing(140);
    auto* column = new QVBoxLayout;
    row->addLayout(column);
    layout->addLayout(row);

    // System block.
    m_systemHeading = new QLabel(this);
    column->addWidget(m_systemHeading);
    auto* system = new QGridLayout;
    m_systemCaption = new QLabel(this);
    m_osCaption = new QLabel(this);
    m_hardware = new QLabel(this);
    m_os = new QLabel(this);
    const CRSystemInfoWin32& info = CRSystemInfoWin32::instance();
    m_hardwareText = QString::fromUtf16(info.GetHardwareText());
    m_osText = QString::fromUtf16(info.GetOsText());
    for (QLabel* description : {m_hardware, m_os}) {
        makeWhite(description);
        description->setWordWrap(true);
    }
    // The block lies on the picture's dark blue like the link block: its
    // heading and captions are white too, or they cannot be read there.
    for (QLabel* caption : {m_systemHeading, m_systemCaption, m_osCaption}) makeWhite(caption);
    system->addWidget(m_systemCaption, 0, 0, Qt::AlignTop);
    system->addWidget(m_hardware, 0, 1);
    system->addWidget(m_osCaption, 1, 0, Qt::AlignTop);
    system->addWidget(m_os, 1, 1);
    system->setColumnStretch(1, 1);
    column->addLayout(system);
    setSystemTexts();

    // Buttons.
    auto* buttons = new QHBoxLayout;
    m_sendLog = new QPushButton(this);
    m_eula = new QPushButton(this);
    if (CLanguageManager::instance().available().size() > 1) {
        m_language = new QPushButton(this);
        QMenu* menu = buildLanguageMenu(CLanguageManager::instance(), m_language);
        m_language->setMenu(menu);
        connect(menu, &QMenu::triggered, this, &CAboutWidget::_onLanguage);
    }
    m_legal = new QPushButton(this);
    m_ok = new QPushButton(this);
    for (QPushButton* button : {m_sendLog, m_eula, m_language, m_legal, m_ok}) {
        if (button == nullptr) continue;
        button->setFont(font());
        buttons->addWidget(button);
    }
    m_ok->setDefault(true);
    m_sendLog->setEnabled(CParamStore::instance().getBool(kLogEventsParameter));
    connect(m_sendLog, &QPushButton::clicked, this, &CAboutWidget::onSendLog);
    connect(m_eula, &QPushButton::clicked, this, &CAboutWidget::onEula);
    connect(m_legal, &QPushButton::clicked, this, &CAboutWidget::onLegal);
    connect(m_ok, &QPushButton::clicked, this, &CAboutWidget::onClose);
    column->addLayout(buttons);
    setButtonTexts();

    layout->addStretch(1);
    m_bottom = new QLabel(this);
    QFont bold = m_bottom->font();
    bold.setBold(true);
    m_bottom->setFont(bold);
    QPalette brown = m_bottom->palette();
    brown.setColor(QPalette::WindowText, QColor(128, 64, 0));
    m_bottom->setPalette(brown);
    layout->addWidget(m_bottom, 0, Qt::AlignHCenter);
    setBottomText();
}

void CAboutWidget::setLinkTexts()
{
    m_productCaption->setText(tr("Product Site:"));
    m_supportCaption->setText(tr("Tech. Support:"));
    m_productLink->setText(linkLabelText(0));
    m_supportLink->setText(linkLabelText(1));
}

void CAboutWidget::setSystemTexts()
{
    m_systemHeading->setText(tr("System Information:"));
    m_systemCaption->setText(tr("SYSTEM:"));
    m_osCaption->setText(tr("OS:"));
    m_hardware->setText(m_hardwareText);
    m_os->setText(m_osText);
}

void CAboutWidget::setButtonTexts()
{
    const std::pair<QPushButton*, QString> texts[] = {
        {m_sendLog, tr("Send Log...")},
        {m_eula, tr("View EULA...")},
        {m_language, tr("Language")},
        {m_legal, tr("Legal Notices")},
        {m_ok, tr("Ok")},
    };
    for (const auto& [button, text] : texts) {
        if (button == nullptr) continue;
        button->setText(text);
        button->adjustSize();
    }
}

void CAboutWidget::setBottomText() { m_bottom->setText(brandingText(4)); }

void CAboutWidget::unfixSize() { setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); }

void CAboutWidget::fixSize()
{
    ensurePolished();
    const QSize minimum = minimumSize();
    adjustSize();
    setMinimumSize(minimum);
    setFixedSize(size());
    update();
}

void CAboutWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && m_bottom != nullptr) {
        unfixSize();
        setSystemTexts();
        setButtonTexts();
        setBottomText();
        setLinkTexts();
        fixSize();
        if (auto* dialog = qobject_cast<QDialog*>(parentWidget())) dialog->setFixedSize(dialog->sizeHint());
    }
    CImageView::changeEvent(event);
}

void CAboutWidget::_onLanguage(QAction* action) { onLanguageAction(CLanguageManager::instance(), action); }

// ---------------------------------------------------------------- dialog

QString CAboutDialog::aboutPicture()
{
    registerWizardResources();
    const QDir folder(QStringLiteral(":/about"));
    const QStringList entries = folder.entryList(QDir::Files, QDir::Unsorted);
    for (const QString& name : entries) {
        if (name.startsWith(QLatin1String("about")) && name.endsWith(QLatin1String(".png")))
            return QStringLiteral(":/about/") + name;
    }
    return QString();
}

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent, dialogWindowFlags())
{
    setWindowTitle(productNameWithVersion(3, false));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_widget = new CAboutWidget(aboutPicture(), this);
    layout->addWidget(m_widget);
    connect(m_widget, &CAboutWidget::onSendLog, this, &CAboutDialog::_onSendLog);
    connect(m_widget, &CAboutWidget::onEula, this, &CAboutDialog::_onEula);
    connect(m_widget, &CAboutWidget::onLegal, this, &CAboutDialog::_onLegal);
    connect(m_widget, &CAboutWidget::onClose, this, &CAboutDialog::_onClose);
    m_widget->ensurePolished();
    const QSize minimum = m_widget->minimumSize();
    m_widget->adjustSize();
    m_widget->setMinimumSize(minimum);
    m_widget->setFixedSize(m_widget->size());
    adjustSize();
    setFixedSize(size());
}

void CAboutDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) setWindowTitle(productNameWithVersion(3, false));
    QDialog::changeEvent(event);
}

QString CAboutDialog::logMailText(const QString& logFileName, const QString& packedLog)
{
    const QString body = QStringLiteral("=================== %1 ======================\n").arg(logFileName) +
                         packedLog + QStringLiteral("\n===================================================\n");
    // The Base64 text holds "+", "/" and "=": unencoded, "+" may reach the
    // mail program as a blank, so the whole body is percent-encoded.
    return QStringLiteral("mailto:") + QLatin1String(kSupportMailAddress) + QStringLiteral("?subject=") +
           QString::fromLatin1(QUrl::toPercentEncoding(tr("Log report"))) + QStringLiteral("&body=") +
           QString::fromLatin1(QUrl::toPercentEncoding(body));
}

void CAboutDialog::_onSendLog()
{
    accept();
    const VirtualPathPtr path = settings::ProgramSettings::shared()->path(kProgramLogKind);
    file_system::CVfsFile file;
    if (!file.open(path, QIODevice::ReadOnly, false)) {
        QMessageBox::critical(this, windowTitle(), tr("Unable to open log file."), QMessageBox::Ok);
        return;
    }
    QByteArray bytes = file.read(file.size());
    file.close();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    CWideCharArray packed;
    PackText(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()), kMailLineWidth, packed);
    const QString packedText =
        packed.GetCount() == 0 ? QString() : QString::fromUtf16(packed.ItemAt(0), qsizetype(packed.GetCount()));
    const CPathParts parts(virtualPathString(path), false, false, QLatin1Char('/'));
    const QString mail = logMailText(parts.fileName(), packedText);
    if (!QDesktopServices::openUrl(QUrl(mail, QUrl::TolerantMode)))
        QMessageBox::critical(this, windowTitle(), tr("Unable to launch mail client."), QMessageBox::Ok);
}

void CAboutDialog::_onEula()
{
    CViewLicenseDialog dialog(parentWidget(), licenseAgreementText(), false);
    dialog.exec();
}

void CAboutDialog::_onLegal()
{
    accept();
    showLegalNotices(parentWidget());
}

void CAboutDialog::_onClose() { accept(); }
