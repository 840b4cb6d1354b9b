#include "subwindowregistry.h"

#include "app/applogging.h"
#include "common/pageaddress.h"
#include "engine/browserengine.h"
#include "view/windowfit.h"
#include "view/ywebview.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QNetworkAccessManager>

SubWindowRegistry::SubWindowRegistry(const ZelConfig &config, QNetworkAccessManager *manager,
                                     QObject *parent)
    : QObject(parent),
      m_config(config),
      m_manager(manager),
      m_desktopSize([] { return QApplication::desktop()->size(); })
{
}

SubWindowRegistry::~SubWindowRegistry()
{
    // Only views made by open() are deleted here, not those merely passed to add(). Each deletion
    // runs the lambda from add(), so it must happen while m_views still exists.
    for (const QPointer<YWebView> &view : qAsConst(m_opened))
        delete view.data();
}

quint64 SubWindowRegistry::add(YWebView *view)
{
    const quint64 handle = m_nextHandle++;
    m_views.insert(handle, view);
    // Captures the handle, not the view, whose derived parts are already gone when destroyed() is
    // emitted.
    connect(view, &QObject::destroyed, this, [this, handle] { m_views.remove(handle); });
    return handle;
}

quint64 SubWindowRegistry::handleOf(const YWebView *view) const
{
    for (auto it = m_views.cbegin(); it != m_views.cend(); ++it) {
        if (it.value() == view)
            return it.key();
    }
    return 0;
}

YWebView *SubWindowRegistry::find(quint64 handle) const
{
    return m_views.value(handle).data();
}

QRect SubWindowRegistry::placement(const QSize &desktop, int w, int h, int x, int y)
{
    // A size or position no real sub window needs is held in range: beyond it a page can make
    // the toolkit allocate gigabytes for one window, or overflow its geometry arithmetic.
    const int maxWidth = extentLimit(desktop.width());
    const int maxHeight = extentLimit(desktop.height());
    w = qBound(0, w, maxWidth);
    h = qBound(0, h, maxHeight);
    // Integer division truncates toward zero, so a window wider than the desktop starts at
    // -((w - width) / 2), not one pixel further left.
    if (x < 0)
        x = int((qint64(desktop.width()) - w) / 2);
    // Any negative position means "centre". On a desktop 1080 high, a height of 600 gives y = 240,
    // and 1281 gives -201 / 2 = -100.
    if (y < 0)
        y = int((qint64(desktop.height()) - h) / 2);
    return QRect(qBound(-maxWidth, x, maxWidth), qBound(-maxHeight, y, maxHeight), w, h);
}

int SubWindowRegistry::extentLimit(int desktopExtent)
{
    // Four times an unknown (zero) extent would squeeze every window to nothing, so the fixed
    // limit applies alone.
    if (desktopExtent <= 0)
        return maxExtent;
    return int(qMin<qint64>(maxExtent, 4 * qint64(desktopExtent)));
}

YWebView *SubWindowRegistry::open(Kind kind, const QString &url, int w, int h, int x, int y,
                                  const QUrl &base)
{
    if (PageAddress::isTooLong(url)) {
        qCWarning(lcApp) << (kind == SubWnd ? "newview:" : "newview2:") << "refused an address of"
                         << url.size() << "characters, more than" << PageAddress::maxLength;
        return nullptr;
    }
    const QRect geometry = placement(m_desktopSize(), w, h, x, y);
    auto *view = new YWebView(m_config);
    add(view);
    m_opened.removeAll(nullptr);
    m_opened.append(view);
    (kind == SubWnd ? m_subWnd : m_subWnd2) = view;
    emit created(view);
    // The page names the client area's place; the title bar above it must stay reachable.
    new WindowFit(view, view, WindowFit::TitleBar);
    view->setGeometry(geometry);
    view->becomeSubWindow(m_manager);
    QUrl target(url, QUrl::TolerantMode);
    if (!url.isEmpty() && target.isRelative() && base.isValid())
        target = base.resolved(target);
    if (kind == SubWnd2) {
        view->show();
        view->load(target);
    } else {
        view->load(target);
        view->show();
    }
    return view;
}

YWebView *SubWindowRegistry::last(Kind kind) const
{
    // Null once the newest view of this kind is destroyed, even if an older one is still open.
    return kind == SubWnd ? m_subWnd.data() : m_subWnd2.data();
}

void SubWindowRegistry::destroyAll(const QWidget *except)
{
    // Collected first: deleting a window changes the list of top-level widgets.
    const QList<QPointer<QWidget>> windows = BrowserEngine::windowsUsing(m_manager, except);
    // Deleting one window may destroy another in the list, such as its child; that entry is then
    // null and the delete does nothing.
    for (const QPointer<QWidget> &window : windows)
        delete window.data();
}
