/*
 * Runs Qt's initialiser for the wizard resource from a function-local static.
 */
#include "gui/wizard/wizard_resources.h"

#include <QtGlobal>

// Kept outside any namespace, as Q_INIT_RESOURCE requires.
static void initWizardResources() { Q_INIT_RESOURCE(wizard); }

void registerWizardResources()
{
    static const bool registered = (initWizardResources(), true);
    (void)registered;
}
