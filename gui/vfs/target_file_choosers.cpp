#include "gui/vfs/target_file_choosers.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/app/gui_helpers.h"
#include "gui/app/path_parts.h"
#include "gui/app/visual_style.h"
#include "gui/vfs/choosers.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/vfs/data_provider_path.h"

namespace {

bool hasExtension(const QString& path)
{
    CPathParts parts(path, false, false, QLatin1Char('/'));
    return parts.isValid() && !parts.extension().isEmpty();
}

// Makes the first provider of the list whose id is `id` current; false
// when none has it.
bool makeCurrent(const ProvidersListPtr& list, const QString& id)
{
    for (uint64_t i = 0; i < list->count(); ++i) {
        if (list->at(i)->id() == id) {
            list->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// The chooser asked about the name the user picked; the extension added
// afterwards names another file, which is asked about here.
bool mayReplace(QWidget* parent, const TargetFileKind& kind, const VirtualPathPtr& path)
{
    if (!path || !path->exists()) return true;
    return QMessageBox::question(
               parent, kind.title,
               QCoreApplication::translate("CSettingsFileNameEdit", "%1 already exists.\n Do you want to replace it?")
                   .arg(dataProviderPath(path)),
               QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Yes;
}

VirtualPathPtr selectFile(int kind, bool forOpen, QWidget* parent, ProvidersListPtr list, VirtualPathPtr suggested)
{
    TargetFileKind d;
    if (!describeTargetFileKind(kind, forOpen, d)) return VirtualPathPtr();
    if (!list) list = makeDataProvidersList(d.localOnly);
    if (!list->current()) list->setCurrentIndex(0);
    QString initial;
    VirtualPathPtr preset;
    if (!forOpen) {
        if (!suggested) {
            const VirtualPathPtr last = lastTargetPath(kind);
            if (last && !last->provider().isNull() && makeCurrent(list, last->provider()->id())) initial = last->path();
        } else {
            initial = suggested->path();
            CPathParts parts(initial, false, false, QLatin1Char('/'));
            QString name = parts.fileName();
            const QString before = name;
            makeValidFileName(name, true, true);
            if (name != before) initial = joinTargetPath(parts.directory(), name);
            if (!suggested->provider().isNull()) makeCurrent(list, suggested->provider()->id());
        }
        initial = makeUniqueTargetFileName(list->current(), initial, d.extension);
        if (!initial.isEmpty()) preset = VirtualPath::make(list->current(), initial);
    }

    if (list->count() < 2) {
        QString chosen = vfs::getFileName(forOpen, true, d.title, d.filter, initial, list, parent);
        if (chosen.isEmpty()) return VirtualPathPtr();
        chosen.replace(QLatin1Char('\\'), QLatin1Char('/'));
        bool extended = false;
        if (!hasExtension(chosen) && !d.extension.isEmpty()) {
            chosen += QLatin1Char('.') + d.extension;
            extended = true;
        }
        const VirtualPathPtr result = VirtualPath::make(list->current(), chosen);
        if (extended && !forOpen && !mayReplace(parent, d, result)) return VirtualPathPtr();
        setLastTargetPath(kind, result);
        return result;
    }

    CSelectProviderDlg dialog(list, d, forOpen, preset, parent, false, -1);
    if (dialog.exec() != QDialog::Accepted) return VirtualPathPtr();
    VirtualPathPtr result = dialog.chosenPath();
    if (result && !hasExtension(result->path()) && !d.extension.isEmpty()) {
        result = VirtualPath::make(list->current(), result->path() + QLatin1Char('.') + d.extension);
        if (!forOpen && !mayReplace(parent, d, result)) return VirtualPathPtr();
    }
    if (result) setLastTargetPath(kind, result);
    return result;
}

}  // namespace

VirtualPathPtr selectTargetFileToSave(int kind, QWidget* parent, ProvidersListPtr providers, VirtualPathPtr suggested)
{
    return selectFile(kind, false, parent, providers, suggested);
}

VirtualPathPtr selectTargetFileToOpen(int kind, QWidget* parent, ProvidersListPtr providers)
{
    return selectFile(kind, true, parent, providers, VirtualPathPtr());
}

bool selectTargetFilesToOpen(int kind, VirtualPathPtrList& out, QWidget* parent, ProvidersListPtr list)
{
    out.clear();
    TargetFileKind d;
    if (!describeTargetFileKind(kind, true, d)) return false;
    if (!list) list = makeDataProvidersList(d.localOnly);
    const VirtualPathPtr last = lastTargetPath(kind);
    if (last && !last->provider().isNull() && makeCurrent(list, last->provider()->id()))
        list->setCurrentPath(last->path(), d.isFolder);
    if (list->count() < 2) {
        const QStringList names = vfs::getOpenFileNames(d.title, d.filter, QString(), list, parent);
        for (const QString& name : names) out.append(VirtualPath::make(list->current(), name));
        if (out.isEmpty()) return false;
        setLastTargetPath(kind, out.last());
        return true;
    }
    CSelectProviderDlg dialog(list, d, true, last, parent, true, -1);
    if (dialog.exec() != QDialog::Accepted) return false;
    out = dialog.chosenPaths();
    if (out.isEmpty()) return false;
    setLastTargetPath(kind, out.last());
    return true;
}

CSelectProviderDlg::CSelectProviderDlg(ProvidersListPtr providers, const TargetFileKind& kind, bool forOpen,
                                       VirtualPathPtr preset, QWidget* parent, bool several, int sourceDrive)
    : QDialog(parent, dialogWindowFlags())
{
    setWindowTitle(kind.title);
    CSettingsFileNameEdit::Mode mode = CSettingsFileNameEdit::SaveFile;
    if (several)
        mode = CSettingsFileNameEdit::OpenFiles;
    else if (kind.isFolder)
        mode = CSettingsFileNameEdit::SelectFolder;
    else if (forOpen)
        mode = CSettingsFileNameEdit::OpenFile;
    m_edit = new CSettingsFileNameEdit(this, kind.kind, mode, sourceDrive, ProvidersListPtr());
    m_edit->setProvidersList(providers);
    m_edit->setPath(preset);
    if (several) connect(m_edit, &CSettingsFileNameEdit::pathListChanged, this, &CSelectProviderDlg::_onListChanged);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    auto* ok = new QPushButton(tr("Ok"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSelectProviderDlg::_onAccept);
    buttons->addWidget(ok);
    auto* cancel = new QPushButton(tr("&Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit);
    layout->addLayout(buttons);
    resize(480, minimumSizeHint().height());
}

VirtualPathPtr CSelectProviderDlg::chosenPath() const { return m_edit->currentPath(); }

VirtualPathPtrList CSelectProviderDlg::chosenPaths()
{
    if (m_chosen.isEmpty()) m_chosen.append(chosenPath());
    return m_chosen;
}

void CSelectProviderDlg::_onAccept()
{
    if (m_edit->validate()) accept();
}

void CSelectProviderDlg::_onListChanged(VirtualPathPtrList pathList)
{
    m_chosen = pathList;
    accept();
}
