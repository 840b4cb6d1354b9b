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
    // The engine prints in the background: the printer must live until it says it is done.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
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
    m_page->print(printer.get(), [alive, printer](bool) {
        if (alive)
            alive->m_busy = false;
    });
}
