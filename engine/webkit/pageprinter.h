#ifndef PAGEPRINTER_H
#define PAGEPRINTER_H

#include <QObject>

class QWebFrame;
class QWebPage;

// Answers window.print() in a page: the print dialog over the page's window, then the frame
// that asked on the printer the user chose.
class PagePrinter : public QObject
{
    Q_OBJECT
public:
    explicit PagePrinter(QWebPage *page);

private:
    void print(QWebFrame *frame);

    QWebPage *m_page = nullptr;
};

#endif // PAGEPRINTER_H
