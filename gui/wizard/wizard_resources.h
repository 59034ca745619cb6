// The pictures and texts of the wizard and the about box compiled into the
// program (the banner, the about picture, the licence agreement).
#pragma once

// Registers them once; later calls do nothing.
void registerWizardResources();
