#include "gui/vfs/settings_file_name_edit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/vfs/drive_relations.h"
#include "gui/app/path_parts.h"
#include "gui/app/product_texts.h"
#include "gui/vfs/program_settings.h"
#include "gui/app/shell_folders.h"
#include "gui/vfs/choosers.h"
#include "gui/vfs/path_string_helpers.h"
#include "gui/vfs/target_file_choosers.h"
#include "gui/vfs/target_file_kinds.h"
#include "gui/vfs/data_provider_path.h"

namespace {

// Every '\\' as '/' (QDir::fromNativeSeparators changes nothing on Linux).
QString slashes(QString text) { return text.replace(QLatin1Char('\\'), QLatin1Char('/')); }

}  // namespace

CSettingsFileNameEdit::CSettingsFileNameEdit(QWidget* parent, int kind, Mode mode, int sourceDrive,
                                             ProvidersListPtr providers)
    : QWidget(parent), m_mode(mode), m_kind(kind), m_sourceDrive(sourceDrive)
{
    m_driveCheckArmed = sourceDrive != -1;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_commentRow = new QWidget(this);
    auto* commentLayout = new QHBoxLayout(m_commentRow);
    commentLayout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(m_commentRow);
    QPixmap attention(QStringLiteral(":/logview/log_attention.png"));
    if (attention.isNull()) attention = style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16);
    icon->setPixmap(attention);
    icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    commentLayout->addWidget(icon, 0, Qt::AlignLeft | Qt::AlignTop);
    commentLayout->addSpacing(5);
    m_commentLabel = new QLabel(m_commentRow);
    QFont bold = m_commentLabel->font();
    bold.setBold(true);
    m_commentLabel->setFont(bold);
    QPalette red = m_commentLabel->palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0, 0));
    m_commentLabel->setPalette(red);
    m_commentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_commentLabel->setWordWrap(true);
    commentLayout->addWidget(m_commentLabel, 1);
    m_commentRow->hide();
    layout->addWidget(m_commentRow);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    m_captionLabel = new QLabel(this);
    m_providerCombo = new QComboBox(this);
    m_lineEdit = new QLineEdit(this);
    m_browseButton = new QToolButton(this);
    m_browseButton->setText(QStringLiteral("..."));
    m_captionLabel->setBuddy(m_lineEdit);
    row->addWidget(m_captionLabel);
    row->addWidget(m_providerCombo);
    row->addWidget(m_lineEdit, 1);
    row->addWidget(m_browseButton);
    layout->addLayout(row);
    m_providerCombo->hide();

    connect(m_providerCombo, &QComboBox::currentIndexChanged, this, &CSettingsFileNameEdit::_setProvider);
    connect(m_lineEdit, &QLineEdit::textChanged, this, &CSettingsFileNameEdit::_onTextEdited);
    connect(m_browseButton, &QToolButton::clicked, this, [this] { showDialog(); });

    m_normalPalette = m_lineEdit->palette();
    m_errorPalette = m_normalPalette;
    m_errorPalette.setColor(QPalette::Base, QColor(0xFF, 0, 0).lighter(170));

    if (providers && providers->count() > 0) {
        setProvidersList(providers);
    } else {
        TargetFileKind description;
        const bool localOnly = describeTargetFileKindForSave(kind, description) && description.localOnly;
        setProvidersList(makeDataProvidersList(localOnly));
    }
    retranslate();
    loadLastPaths();
}

CSettingsFileNameEdit::~CSettingsFileNameEdit() = default;

bool CSettingsFileNameEdit::hasSingleProvider() const { return !m_providers || m_providers->count() < 2; }

void CSettingsFileNameEdit::setProvidersList(const ProvidersListPtr& providers)
{
    m_providers = providers;
    fillProviders();
    m_providerCombo->setVisible(!hasSingleProvider());
    loadLastPaths();
}

void CSettingsFileNameEdit::fillProviders()
{
    if (hasSingleProvider() || m_providerCombo == nullptr) return;
    disconnect(m_providerCombo, &QComboBox::currentIndexChanged, this, &CSettingsFileNameEdit::_setProvider);
    m_providerCombo->clear();
    for (uint64_t i = 0; i < m_providers->count(); ++i)
        m_providerCombo->addItem(m_providers->at(i)->name(), static_cast<int>(i));
    m_providerCombo->setCurrentIndex(m_providers->currentIndex());
    connect(m_providerCombo, &QComboBox::currentIndexChanged, this, &CSettingsFileNameEdit::_setProvider);
}

void CSettingsFileNameEdit::retranslate()
{
    fillProviders();
    if (!m_customDriveWarning)
        m_sameDriveWarning =
            tr("Using the same drive as file destination is not recommended. Click Cancel to abort "
               "or Save to continue at your own risk.");
}

void CSettingsFileNameEdit::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) applyPalette();
}

void CSettingsFileNameEdit::applyPalette()
{
    m_lineEdit->setPalette(isEnabled() && !m_valid ? m_errorPalette : m_normalPalette);
}

void CSettingsFileNameEdit::setSourceDrive(int index)
{
    m_sourceDrive = index;
    m_driveCheckArmed = index != -1;
    m_driveConfirmed = false;
}

void CSettingsFileNameEdit::setSameDriveWarning(const QString& text)
{
    m_sameDriveWarning = text;
    m_customDriveWarning = true;
}

void CSettingsFileNameEdit::setCaption(const QString& text)
{
    m_captionLabel->setText(text);
    m_captionLabel->setVisible(!text.isEmpty());
}
QString CSettingsFileNameEdit::caption() const { return m_captionLabel->text(); }
void CSettingsFileNameEdit::setCaptionVisible(bool visible) { m_captionLabel->setVisible(visible); }
bool CSettingsFileNameEdit::isCaptionVisible() const { return !m_captionLabel->isHidden(); }
void CSettingsFileNameEdit::setComment(const QString& text)
{
    m_commentLabel->setText(text);
    m_commentRow->setVisible(!text.isEmpty());
}
QString CSettingsFileNameEdit::comment() const { return m_commentLabel->text(); }
void CSettingsFileNameEdit::setCommentVisible(bool visible) { m_commentRow->setVisible(visible); }
bool CSettingsFileNameEdit::isCommentVisible() const { return !m_commentRow->isHidden(); }
void CSettingsFileNameEdit::setBrowseButtonText(const QString& text) { m_browseButton->setText(text); }
QString CSettingsFileNameEdit::browseButtonText() const { return m_browseButton->text(); }
void CSettingsFileNameEdit::focusEdit(Qt::FocusReason reason) { m_lineEdit->setFocus(reason); }

VirtualPathPtr CSettingsFileNameEdit::currentPath() const
{
    if (!m_providers) return VirtualPathPtr();
    return VirtualPath::make(m_providers->current(), m_lineEdit->text().trimmed());
}

bool CSettingsFileNameEdit::isEmpty() const
{
    const VirtualPathPtr path = currentPath();
    return !path || vfsPathIsEmpty(*path);
}

bool CSettingsFileNameEdit::exists() const { return !isEmpty() && currentPath()->exists(); }

bool CSettingsFileNameEdit::isChanged() const
{
    const VirtualPathPtr saved = settings::ProgramSettings::shared()->path(m_kind);
    const VirtualPathPtr current = currentPath();
    if (saved && current) {
        if (vfsPathIsEmpty(*saved) || vfsPathIsEmpty(*current)) return true;
        return !saved->equals(current);
    }
    if (current) return !vfsPathIsEmpty(*current);
    if (saved) return !vfsPathIsEmpty(*saved);
    return false;
}

void CSettingsFileNameEdit::_onTextEdited(const QString& text)
{
    m_driveConfirmed = false;
    m_editedByHand = true;
    m_chooserAsked.clear();
    if (m_providers) m_providers->setCurrentPath(text, m_mode == SelectFolder);
    updateValidity(text);
    emit valueChanged(false);
}

void CSettingsFileNameEdit::_setProvider(int index)
{
    if (index < 0 || !m_providers || index == m_providers->currentIndex()) return;
    m_providers->setCurrentIndex(static_cast<uint64_t>(index));
    m_lineEdit->setText(currentProviderNativePath());
}

QString CSettingsFileNameEdit::currentProviderNativePath() const
{
    if (!m_providers) return QString();
    const ProviderPtr provider = m_providers->current();
    if (!provider) return QString();
    return provider->toNativeSeparators(itemFullPath(provider->currentItem()));
}

void CSettingsFileNameEdit::selectProvider(const ProviderPtr& provider)
{
    if (!m_providers || !provider) return;
    for (uint64_t i = 0; i < m_providers->count(); ++i) {
        if (m_providers->at(i)->id() != provider->id()) continue;
        if (m_providerCombo->count() > static_cast<int>(i)) {
            const QSignalBlocker block(m_providerCombo);
            m_providerCombo->setCurrentIndex(static_cast<int>(i));
        }
        m_providers->setCurrentIndex(i);
        m_lineEdit->setText(currentProviderNativePath());
        return;
    }
}

bool CSettingsFileNameEdit::syntaxOk(const QString& path, const ProviderPtr& provider) const
{
    if (!provider->isWindowsStyle()) return path.startsWith(QLatin1Char('/'));
    CPathParts parts(path, false, false, QLatin1Char('/'));
    if (!parts.isValid()) return false;
    if (path.startsWith(QLatin1String("//"))) {
        // "//server/share/" and at least one folder below the share.
        const QStringList names = (parts.networkRoot() + parts.folder()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (names.size() < 3) return false;
    } else if (parts.drive().isEmpty()) {
        return false;
    }
    if (m_mode != SelectFolder && parts.fileName().isEmpty()) return false;
    return true;
}

bool CSettingsFileNameEdit::updateValidity(const QString& text)
{
    m_valid = false;
    const QString path = slashes(text.trimmed());
    if (path.isEmpty()) {
        m_valid = m_emptyPathAllowed;
    } else if (m_providers && m_providers->current()) {
        const ProviderPtr provider = m_providers->current();
        m_valid = provider->isValidPath(path, 0) && syntaxOk(path, provider);
    }
    if (isEnabled()) applyPalette();
    return m_valid;
}

QString CSettingsFileNameEdit::defaultTitle() const
{
    switch (m_mode) {
    case OpenFile:
    case OpenFiles:
    case SaveFile: {
        TargetFileKind description;
        if (describeTargetFileKindForSave(m_kind, description) && !description.title.isEmpty())
            return description.title;
        return m_mode == SaveFile ? tr("Save File") : tr("Open File");
    }
    case SelectFolder:
        return tr("Select Folder");
    }
    return QString();
}

QString CSettingsFileNameEdit::messageTitle() const { return m_title.isEmpty() ? defaultTitle() : m_title; }

void CSettingsFileNameEdit::critical(const QString& text)
{
    QMessageBox::critical(this, messageTitle(), text, QMessageBox::Ok, QMessageBox::NoButton);
}

bool CSettingsFileNameEdit::confirmDrive(const VirtualPathPtr& path)
{
    if (!m_driveCheckArmed) return true;
    if (!path || vfsPathIsEmpty(*path)) return false;
    // Writing the source image or device itself destroys what is read: no
    // answer lets that pass.
    if (pathIsDriveSource(path, m_sourceDrive)) {
        critical(
            tr("The file to write is the disk being read: writing it would destroy the data on it. Please "
               "choose another file."));
        return false;
    }
    if (!drivesRelated(path, m_sourceDrive)) return true;
    return QMessageBox::warning(this, productNameWithVersion(2, true), m_sameDriveWarning,
                                QMessageBox::Cancel | QMessageBox::Save, QMessageBox::Cancel) == QMessageBox::Save;
}

bool CSettingsFileNameEdit::validate()
{
    const VirtualPathPtr vp = currentPath();
    if (!vp) return false;
    const QString path = slashes(vp->path());
    auto fail = [this](const QString& message) {
        if (!message.isEmpty()) critical(message);
        focusEdit(Qt::OtherFocusReason);
        return false;
    };
    if (path.isEmpty()) {
        if (m_emptyPathAllowed) return true;
        return fail(tr("Path can not be empty. Please enter a valid path."));
    }
    const ProviderPtr provider = m_providers->current();
    if (!provider) return false;
    if (!provider->isValidPath(path, m_mode == SelectFolder ? 0 : 1))
        return fail(tr("Path contains invalid symbols. Please enter a valid path."));
    if (!syntaxOk(path, provider)) return fail(tr("Please enter a valid path."));
    if (m_driveCheckArmed && !m_driveConfirmed) {
        if (!confirmDrive(vp)) return fail(QString());
        m_driveConfirmed = true;
    }

    bool ok = false;
    QString message;
    switch (m_mode) {
    case OpenFile:
    case OpenFiles:
        ok = provider->itemInfo(path).hasFlag(vfs::CFileDataItem::File);
        if (!ok) message = tr("File not found \"%1\".");
        break;
    case SaveFile:
        if (endsWithSeparator(path)) {
            message = tr("File name is not specified.");
            break;
        }
        ok = true;
        if (isChanged()) {
            bool answered = false;
            ok = ensureTargetFolderExists(this,
                                          VirtualPath::make(provider, parentFolderWith(path, provider->separator())),
                                          messageTitle(), answered, 0);
        }
        // Every existing file is asked about, whoever set the path, except
        // the one the save chooser has just returned: the chooser asked.
        if (ok && path != m_chooserAsked && provider->exists(path, nullptr)) {
            ok = QMessageBox::question(this, messageTitle(),
                                       tr("%1 already exists.\n Do you want to replace it?").arg(dataProviderPath(vp)),
                                       QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Yes;
        }
        break;
    case SelectFolder: {
        bool answered = false;
        ok = ensureTargetFolderExists(this, VirtualPath::make(provider, path), messageTitle(), answered, 0);
        break;
    }
    }
    if (!ok) {
        if (!message.isEmpty()) message = message.arg(dataProviderPath(vp));
        return fail(message);
    }
    return true;
}

bool CSettingsFileNameEdit::showDialog()
{
    const VirtualPathPtr vp = currentPath();
    if (!vp || !m_providers) return false;
    const ProviderPtr provider = m_providers->current();
    if (!provider) return false;
    QString start = vp->path();
    ProvidersListPtr single = vfs::makeProvidersList();
    single->add(provider);
    single->setCurrentIndex(0);
    const QString dialogTitle = defaultTitle();
    VirtualPathPtr result;
    for (;;) {
        result.reset();
        switch (m_mode) {
        case OpenFile:
            result = selectTargetFileToOpen(m_kind, this, single);
            break;
        case OpenFiles: {
            VirtualPathPtrList files;
            if (selectTargetFilesToOpen(m_kind, files, this, single)) {
                emit pathListChanged(files);
                return true;
            }
            break;
        }
        case SaveFile:
            result = selectTargetFileToSave(m_kind, this, single,
                                            start.isEmpty() ? VirtualPathPtr() : VirtualPath::make(provider, start));
            break;
        case SelectFolder: {
            if (start.isEmpty()) {
                const VirtualPathPtr last = lastTargetPath(m_kind);
                if (last) start = last->path();
            }
            if (start.isEmpty()) start = settingsFolderPath();
            provider->setCurrentPath(start, true);
            start = vfs::getExistingDirectory(dialogTitle, QString(), tr("Select a destination folder."), start, single,
                                              this);
            if (!start.isEmpty()) {
                start = appendSeparator(start, QLatin1Char('/'));
                result = VirtualPath::make(provider, start);
            }
            break;
        }
        }
        if (!result || !m_driveCheckArmed) break;
        m_driveConfirmed = confirmDrive(result);
        if (m_driveConfirmed) break;
    }
    if (!result) return false;
    setPath(result);
    m_editedByHand = false;
    // The save chooser asked about replacing what it returned.
    if (m_mode == SaveFile) m_chooserAsked = slashes(result->path());
    return true;
}

void CSettingsFileNameEdit::setPath(const VirtualPathPtr& path)
{
    if (!path) {
        if (m_providers && m_providers->count() > 0) {
            selectProvider(m_providers->at(0));
            m_providers->setCurrentPath(QString(), m_mode == SelectFolder);
        }
        m_lineEdit->clear();
        m_editedByHand = false;
        updateValidity(m_lineEdit->text());
        return;
    }
    if (path->provider().isNull()) return;
    const ProviderPtr current = m_providers ? m_providers->current() : ProviderPtr();
    const bool isNew = !current || current->id() != path->provider()->id() || m_lineEdit->text() != path->path();
    if (isNew) {
        selectProvider(path->provider());
        const ProviderPtr shown = m_providers ? m_providers->current() : ProviderPtr();
        const QString native = shown ? shown->toNativeSeparators(path->path()) : QString(path->path());
        if (m_providers) m_providers->setCurrentPath(native, m_mode == SelectFolder);
        m_lineEdit->setText(native);
        m_editedByHand = false;
    }
    updateValidity(m_lineEdit->text());
}

void CSettingsFileNameEdit::loadLastPaths()
{
    if (m_providers) {
        const auto store = settings::ProgramSettings::shared();
        for (uint64_t i = 0; i < m_providers->count(); ++i) {
            const ProviderPtr provider = m_providers->at(i);
            QString id = provider->id();
            QString stored;
            if (!store->readLastPath(m_kind, id, stored)) stored.clear();
            provider->setCurrentPath(stored, m_mode == SelectFolder);
        }
    }
    const VirtualPathPtr saved = settings::ProgramSettings::shared()->path(m_kind);
    if (!saved) {
        const QString text = currentProviderNativePath();
        if (!text.isEmpty()) {
            m_lineEdit->setText(text);
            m_editedByHand = false;
        }
        return;
    }
    setPath(saved);
}

void CSettingsFileNameEdit::saveLastPaths()
{
    const auto store = settings::ProgramSettings::shared();
    if (m_providers) {
        for (uint64_t i = 0; i < m_providers->count(); ++i) {
            const ProviderPtr provider = m_providers->at(i);
            store->writeLastPath(m_kind, provider->id(), itemFullPath(provider->currentItem()));
        }
    }
    const VirtualPathPtr current = currentPath();
    if (!current || current->provider().isNull()) return;
    store->setPath(m_kind, current);
    store->setLastPath(m_kind, current);
}
