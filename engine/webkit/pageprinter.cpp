#include "pageprinter.h"

#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebFrame>
#include <QWebPage>

PagePrinter::PagePrinter(QWebPage *page) : QObject(page), m_page(page)
{
    connect(page, &QWebPage::printRequested, this, &PagePrinter::print);
}

void PagePrinter::print(QWebFrame *frame)
{
    QPointer<QWebFrame> asking = frame;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, m_page->view());
    dialog.setWindowTitle(QStringLiteral("打印"));
    // The dialog runs its own event loop: the frame may be gone when it closes.
    if (dialog.exec() != QDialog::Accepted || !asking)
        return;
    asking->print(&printer);
}
