#ifndef STARTUP_H
#define STARTUP_H

class QApplication;

// Process start: what the entry function does before and around the event loop.
class Startup
{
public:
    // Plugin paths (plugins/ beside the executable, or lib/ostrelle/plugins of an installed
    // tree), text codecs and the window icon.
    static void configureProcess(QApplication &app);
    // What every window of the process shares: the browser's global settings and local
    // schemes, and the system proxy.
    static void applyProcessSettings();
    static int run(int &argc, char **argv);
};

#endif // STARTUP_H
