#include "windowgeometry.h"

#include "view/windowfit.h"

#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace {
const char groupName[] = "mainWindow";
const char geometryKey[] = "geometry";
const char maximizedKey[] = "maximized";
const char scaleKey[] = "scale";

qreal scaleOf(const QWidget *window)
{
    const QScreen *screen = window->screen();
    return screen ? screen->devicePixelRatio() : 1.0;
}
} // namespace

std::unique_ptr<QSettings> WindowGeometry::userSettings()
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>();
#else
    // By its file name: built without an organisation name, the default store refuses writes
    // of its own.
    return std::make_unique<QSettings>(QSettings().fileName(), QSettings::NativeFormat);
#endif
}

void WindowGeometry::save(const QWidget *window, QSettings &settings)
{
    settings.beginGroup(QLatin1String(groupName));
    settings.setValue(QLatin1String(geometryKey), window->normalGeometry());
    settings.setValue(QLatin1String(maximizedKey), window->isMaximized());
    settings.setValue(QLatin1String(scaleKey), scaleOf(window));
    settings.endGroup();
}

bool WindowGeometry::restore(QWidget *window, const QSettings &settings, bool *maximized)
{
    const QString prefix = QLatin1String(groupName) + QLatin1Char('/');
    const QRect stored = settings.value(prefix + QLatin1String(geometryKey)).toRect();
    *maximized = settings.value(prefix + QLatin1String(maximizedKey)).toBool();
    if (!stored.isValid())
        return false;
    // Logical pixels of another scale factor: a size the screen held the window to there (a
    // scaled screen is smaller) would come back shrunk here. Files of earlier versions have
    // no factor and are taken as they are.
    const QVariant scale = settings.value(prefix + QLatin1String(scaleKey));
    if (scale.isValid() && !qFuzzyCompare(scale.toReal(), scaleOf(window)))
        return false;
    // A screen that went away, or one that is smaller now, must not hold the window outside.
    window->setGeometry(WindowFit::fitted(stored, WindowFit::availableArea(stored)));
    return true;
}
