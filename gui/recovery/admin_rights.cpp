#include "gui/recovery/admin_rights.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>

#include "engine/runtime/win32_helpers.h"
#include "gui/app/product_texts.h"

namespace {

bool tokenHasAdministrators() { return IsUserAdmin(); }

RawDiskAccessTest g_rawDiskAccess = &tokenHasAdministrators;

}  // namespace

void setRawDiskAccessTestForTest(RawDiskAccessTest test)
{
    g_rawDiskAccess = test != nullptr ? test : &tokenHasAdministrators;
}

bool checkAdministratorRights(int /*unused*/)
{
    if (g_rawDiskAccess()) return true;
    const QString title =
        QCoreApplication::translate("ogui", "%1 - Insufficient rights").arg(productNameWithVersion(2, true));
    QMessageBox box(QMessageBox::Warning, title,
                    QCoreApplication::translate(
                        "ogui", "You do not have Administrator privileges on this computer. The program may work incorrectly."),
                    QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QCoreApplication::translate("ogui", "&Continue"));
    box.button(QMessageBox::No)->setText(QCoreApplication::translate("ogui", "&Exit"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
