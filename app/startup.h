#ifndef STARTUP_H
#define STARTUP_H

class QApplication;
class QCoreApplication;
class QLocale;
class QRect;
class QSize;
class QString;
class QTranslator;

// Process start: what the entry function does before and around the event loop.
class Startup
{
public:
    // Plugin paths (plugins/ beside the executable, or lib/ostrelle/plugins of an installed
    // tree), text codecs, icons at the screen's pixel density and the window icon.
    static void configureProcess(QApplication &app);
    // What every window of the process shares: the browser's global settings and local
    // schemes, and the system proxy.
    static void applyProcessSettings();
    // Qt's own texts (standard buttons, file and print dialogs) in the language of `locale`,
    // from the toolkit's translations or a "translations" folder beside the program. Returns
    // the translator it installed (owned by `app`), or null when there is none for it.
    static QTranslator *installTranslations(QCoreApplication &app, const QLocale &locale);
    // Qt's own texts in the shell's language, simplified Chinese, whatever the desktop's: a
    // file dialog or a standard button beside the shell's Chinese boxes speaks as they do.
    static QTranslator *installShellTranslations(QCoreApplication &app);
    // The main window's client area: 1280 x 680 where that fits the screen's free area, else
    // as much of it as there is.
    static QSize mainWindowSize(const QRect &available);
    // One line naming the missing display when the X11 platform would be used without one
    // (Qt aborts there with advice to reinstall); empty when a display or another platform is
    // there. `platformOption` is -platform's value, `displayOption` whether -display was given.
    static QString missingDisplay(const QString &platformOption, bool displayOption);
    // The box of a second start whose running shell does not answer; returns the exit status.
    static int reportUnanswered();
    static int run(int &argc, char **argv);
};

#endif // STARTUP_H
