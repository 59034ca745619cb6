/*
 * Guards the process-wide deletion switch with a lock, since objects may be released on one thread
 * while another changes the switch.
 */
#include "gui/app/smart_ptr.h"

namespace objects_counter {

CDeferredDeletion& CDeferredDeletion::instance()
{
    static CDeferredDeletion switchObject;
    return switchObject;
}

bool CDeferredDeletion::deferDeletes()
{
    ScopedCriticalSectionLock guard(m_lock);
    return m_defer;
}

void CDeferredDeletion::setDeferDeletes(bool defer)
{
    ScopedCriticalSectionLock guard(m_lock);
    m_defer = defer;
}

}  // namespace objects_counter
