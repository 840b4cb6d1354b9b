#ifndef WINDOWFIT_H
#define WINDOWFIT_H

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QTimer>

class QWidget;

// Keeps a top-level window, frame included, inside the free area of its screen: when it is
// shown, and again when the window system adds or changes the frame (it knows the frame only
// after the first show). A window the user moves or resizes later is left where it is put.
class WindowFit : public QObject
{
    Q_OBJECT
public:
    enum Mode {
        WholeFrame, // the frame moved and shrunk into the free area
        // Only the title bar kept reachable: a frame whose top lies above the free area comes
        // down to it, one whose left border alone lies left of it comes in; the size stays.
        // For windows that page script places.
        TitleBar,
    };

    explicit WindowFit(QWidget *window, QObject *parent = nullptr, Mode mode = WholeFrame);

    // Whether the window was fitted with the frame it has now.
    bool hasFittedFrame() const;

    // `frame` moved and, where it is larger, shrunk into `available`.
    static QRect fitted(const QRect &frame, const QRect &available);
    // The free area of the screen that holds the middle of `rect`, else the primary screen's.
    static QRect availableArea(const QRect &rect);
    // Moves and shrinks `window` so that its frame fits its screen's free area.
    static void fit(QWidget *window);
    // `frame` moved so that its title bar is in `available` (TitleBar above); `client` is the
    // window's area inside the frame.
    static QRect withTitleBarIn(const QRect &frame, const QRect &client, const QRect &available);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refitForNewFrame();

    QWidget *m_window = nullptr;
    Mode m_mode = WholeFrame;
    // The window system tells of the frame a little after the show, and not always with an
    // event the widget sees: watched for a short while.
    QTimer m_settle;
    int m_settleTicks = 0;
    QMargins m_fittedMargins;
    bool m_fitted = false;
};

#endif // WINDOWFIT_H
