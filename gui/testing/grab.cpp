#include "gui/testing/grab.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace qm_testing {

QString screenshotFolder()
{
    const QString folder = QStringLiteral(QM_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder;
}

QString grabWidget(QWidget* widget, const QString& name)
{
    if (widget == nullptr) return QString();
    QString base = name;
    if (base.isEmpty())
        base = QString::fromLatin1(widget->metaObject()->className()).replace(QLatin1String("::"), QLatin1String("_"));
    const QString path = screenshotFolder() + QLatin1Char('/') + base + QLatin1String(".png");
    if (!widget->grab().save(path, "PNG")) return QString();
    return path;
}

}  // namespace qm_testing
