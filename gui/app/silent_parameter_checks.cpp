/*
 * Keeps a single flag, set by the constructor and cleared by release, which the destructor calls
 * too.
 */
#include "gui/app/silent_parameter_checks.h"

CSilentParameterChecks::CSilentParameterChecks(bool install) : m_installed(install) {}

CSilentParameterChecks::~CSilentParameterChecks() { release(); }

void CSilentParameterChecks::release() { m_installed = false; }
