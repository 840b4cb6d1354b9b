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
    explicit WindowFit(QWidget *window, QObject *parent = nullptr);

    // Whether the window was fitted with the frame it has now.
    bool hasFittedFrame() const;

    // `frame` moved and, where it is larger, shrunk into `available`.
    static QRect fitted(const QRect &frame, const QRect &available);
    // The free area of the screen that holds the middle of `rect`, else the primary screen's.
    static QRect availableArea(const QRect &rect);
    // Moves and shrinks `window` so that its frame fits its screen's free area.
    static void fit(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refitForNewFrame();

    QWidget *m_window = nullptr;
    // The window system tells of the frame a little after the show, and not always with an
    // event the widget sees: watched for a short while.
    QTimer m_settle;
    int m_settleTicks = 0;
    QMargins m_fittedMargins;
    bool m_fitted = false;
};

#endif // WINDOWFIT_H
