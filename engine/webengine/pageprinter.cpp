#include "pageprinter.h"

#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

PagePrinter::PagePrinter(QWebEnginePage *page) : QObject(page), m_page(page)
{
    connect(page, &QWebEnginePage::printRequested, this, &PagePrinter::print);
}

void PagePrinter::print()
{
    // A page that asks again while the dialog or the printing is under way gets nothing more.
    if (m_busy)
        return;
    m_busy = true;
    const QPointer<PagePrinter> alive(this);
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), m_page->view());
    dialog.setWindowTitle(QStringLiteral("打印"));
    // The dialog runs its own event loop: the page may be gone when it closes.
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (!alive)
        return;
    if (!accepted) {
        m_busy = false;
        return;
    }
    // The engine paints on a thread of its own, which the printer must outlive. A page that goes
    // while it paints answers at once, with false, and the thread paints on: then the printer
    // stays for the rest of the program rather than going from under it.
    QPrinter *printing = printer.release();
    m_page->print(printing, [alive, printing](bool ok) {
        if (ok)
            delete printing;
        if (alive)
            alive->m_busy = false;
    });
}
