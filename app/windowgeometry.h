#ifndef WINDOWGEOMETRY_H
#define WINDOWGEOMETRY_H

#include <memory>

class QSettings;
class QWidget;

// Where the main window comes back: its last normal geometry and maximised state, kept in the
// program's per-user settings (group "mainWindow") with the screen's scale factor, and fitted
// to the free area of a screen that is there now. A geometry saved under another scale factor
// is not used: the window opens at its first size.
class WindowGeometry
{
public:
    // The program's default per-user settings store, the one the cookie policies live in.
    static std::unique_ptr<QSettings> userSettings();
    static void save(const QWidget *window, QSettings &settings);
    // Sets the stored geometry, fitted; false (window untouched) when none is stored or it was
    // stored under another scale factor.
    // `maximized` gets the stored state.
    static bool restore(QWidget *window, const QSettings &settings, bool *maximized);
};

#endif // WINDOWGEOMETRY_H
