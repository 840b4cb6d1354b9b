#ifndef SUBWINDOWREGISTRY_H
#define SUBWINDOWREGISTRY_H

#include "config/zelconfig.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>

class QNetworkAccessManager;
class YWebView;

// Creates, owns and finds the program's browser windows. Every view the relay may name gets a
// handle: a counter that is never reused, so a handle cannot outlive its window and point at a
// later one, and it says nothing about where the window lives in memory. The sub windows it
// opens are top-level windows that delete themselves when closed; those still open go with the
// registry, which must therefore go before the manager they use.
class SubWindowRegistry : public QObject
{
    Q_OBJECT
public:
    // The two sub-window slots of the bridge: subWnd is the window of newview and closeSubWnd,
    // subWnd2 the window of newview2 and closeSubWnd2.
    enum Kind { SubWnd, SubWnd2 };
    using DesktopSize = std::function<QSize()>;

    SubWindowRegistry(const ZelConfig &config, QNetworkAccessManager *manager,
                      QObject *parent = nullptr);
    ~SubWindowRegistry() override;

    // Tests give the desktop a known size; by default it is the whole desktop.
    void setDesktopSize(const DesktopSize &desktopSize) { m_desktopSize = desktopSize; }

    // Registers a view made elsewhere (the main window), which stays its maker's; returns its
    // handle.
    quint64 add(YWebView *view);
    quint64 handleOf(const YWebView *view) const;
    YWebView *find(quint64 handle) const;

    // Opens a sub window: subWnd loads before it shows, subWnd2 shows first. A
    // relative address is taken relative to `base`, the page that asked. An address longer
    // than PageAddress::maxLength opens nothing (nullptr, one warning).
    YWebView *open(Kind kind, const QString &url, int w, int h, int x, int y,
                   const QUrl &base = QUrl());
    YWebView *last(Kind kind) const;

    // Destroys every window that shares the manager (sub windows and script-opened ones).
    void destroyAll(const QWidget *except);

    // Where a sub window goes: a negative coordinate centres it on the desktop. Sizes and
    // positions are held within extentLimit() of the desktop's extent on each axis.
    static QRect placement(const QSize &desktop, int w, int h, int x, int y);
    // Four times the desktop's extent, never beyond maxExtent.
    static int extentLimit(int desktopExtent);
    static constexpr int maxExtent = 16384;

signals:
    // A new sub window, before it loads: its owner connects to its notifier here.
    void created(YWebView *view);

private:
    ZelConfig m_config;
    QNetworkAccessManager *m_manager = nullptr;
    DesktopSize m_desktopSize;
    quint64 m_nextHandle = 1;
    QHash<quint64, QPointer<YWebView>> m_views;
    QList<QPointer<YWebView>> m_opened;
    QPointer<YWebView> m_subWnd;
    QPointer<YWebView> m_subWnd2;
};

#endif // SUBWINDOWREGISTRY_H
