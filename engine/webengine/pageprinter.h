#ifndef PAGEPRINTER_H
#define PAGEPRINTER_H

#include <QObject>

class QWebEnginePage;

// Answers window.print() in a page: the print dialog over the page's window, then the page on
// the printer the user chose. QtWebEngine lets window.print() return at once and does not say
// which frame asked, so the whole page is printed, after the call has returned.
class PagePrinter : public QObject
{
    Q_OBJECT
public:
    explicit PagePrinter(QWebEnginePage *page);

private:
    void print();

    QWebEnginePage *m_page = nullptr;
    bool m_busy = false;
};

#endif // PAGEPRINTER_H
