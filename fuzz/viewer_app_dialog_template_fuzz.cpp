// Dialog templates of the viewer's resource modules: any bytes give a
// template within the reader's bounds, or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "viewer/app/dialog_template.h"

// Parses the input as one dialog template and aborts if an accepted template exceeds a size, count
// or text limit; a rejected input is a normal result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const std::optional<DialogTemplate> parsed = ParseDialogTemplate(bytes);
    if (!parsed) return 0;
    if (parsed->cx < 1 || parsed->cx > kDialogTemplateMaxUnits || parsed->cy < 1 ||
        parsed->cy > kDialogTemplateMaxUnits || parsed->controls.size() > kDialogTemplateMaxControls ||
        parsed->caption.size() > kDialogTemplateMaxText) {
        std::abort();
    }
    for (const DialogControlTemplate& control : parsed->controls) {
        // A control may be 0 units wide, while the dialog itself needs at least 1; an id must fit
        // 16 bits, so 65535 passes and 65536 aborts.
        if (control.x < 0 || control.x > kDialogTemplateMaxUnits || control.cx < 0 ||
            control.cx > kDialogTemplateMaxUnits || control.text.size() > kDialogTemplateMaxText ||
            control.id > 65535) {
            std::abort();
        }
    }
    return 0;
}
