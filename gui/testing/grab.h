// Screenshots of widgets for looking at them: <Class>.png (the class name
// with "::" as "_", or the name given) in build/<preset>/screenshots/.
#pragma once

#include <QString>

class QWidget;

namespace qm_testing {

// The folder the screenshots go to (created on first use).
QString screenshotFolder();

// Renders the widget (it need not be shown; on the offscreen platform this
// is the only way to see it) and writes the PNG; returns its path, or an
// empty text when it could not be written.
QString grabWidget(QWidget* widget, const QString& name = QString());

}  // namespace qm_testing
