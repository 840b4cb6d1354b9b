#ifndef TESTWINDOWS_H
#define TESTWINDOWS_H

class QWidget;

// Tidying between cases: sub windows and script-opened windows share the main window's network
// manager, so they go before it.
class TestWindows
{
public:
    static void destroyWebViewsExcept(const QWidget *keep);
};

#endif // TESTWINDOWS_H
