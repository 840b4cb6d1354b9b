// A page with 500 small sub-resources in the main window: finished requests reported to the
// page's finishRequest, against the same load with the reply handler disconnected.
#include "benchshell.h"
#include "benchutil.h"
#include "network/networkstack.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebFrame>

// Measures what reporting finished requests to the page costs, by loading a page of 500 images in
// the main window with the reply handler connected and then disconnected. The test server holds
// one response per image, and loadMany serves a new variant of the page for each load, waits for
// it and reads the page's own counter. Bench::compare calls a setup lambda before each load that
// connects or disconnects the handler, and the counter confirms that the switch took effect.
int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = Bench::roundsFromArgs(argc, argv, 9);
    const int resources = 500;

    // The smallest GIF: one transparent pixel.
    static const unsigned char gif[]
            = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
               0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04,
               0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
               0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    ShellFixture fixture;
    HttpServer &server = fixture.server();
    HttpServer::Response image;
    image.contentType = "image/gif";
    // The length is given explicitly because the data contains zero bytes; read as a C string it
    // would end after seven.
    image.body = QByteArray(reinterpret_cast<const char *>(gif), sizeof gif);
    // The counter lives in the page, so it starts again at 0 with each load.
    QByteArray html = "<html><head><script>var reported = 0;"
                      "function finishRequest(url) { reported++; }</script></head><body>";
    for (int i = 0; i < resources; ++i) {
        const QByteArray path = "/img/" + QByteArray::number(i) + ".gif";
        server.setResponse(path, image);
        // The query makes every round fetch afresh; the disk cache never answers.
        html += "<img src=\"" + path + "?round=ROUND\">";
    }
    html += "</body></html>";
    server.setPage("/start.html", "<html><body>start</body></html>");
    server.setPage("/many.html", html);

    MainWindow *shell = BenchShell::openMainWindow(fixture, "/start.html");
    if (!shell)
        return 1;
    QNetworkAccessManager *manager = shell->page()->networkAccessManager();
    // The bench switches the reporting itself, through the bridge's public handler.
    QObject::disconnect(shell->network(), nullptr, shell, nullptr);

    int round = 0;
    // Only whether expectReported is zero matters: with 500 expected, 480 reports pass and 0 does
    // not; with 0 expected, a single report is a mismatch.
    auto loadMany = [&](int expectReported) {
        ++round;
        // replace() changes its object in place, so it works on a copy and the template keeps its
        // ROUND markers. The number goes up on every load, not every round: 9 rounds of two loads
        // use 1 to 18.
        const QByteArray page = QByteArray(html).replace("ROUND", QByteArray::number(round));
        server.setPage("/many.html", page);
        shell->load(server.url("/many.html?round=" + QByteArray::number(round)));
        if (!ShellFixture::waitForLoad(shell, 30000))
            std::fprintf(stderr, "round %d did not load\n", round);
        const int reported = shell->page()
                                     ->mainFrame()
                                     ->evaluateJavaScript(QStringLiteral("reported"))
                                     .toInt();
        if ((expectReported > 0) != (reported > 0))
            std::fprintf(stderr, "round %d: finishRequest ran %d times\n", round, reported);
    };

    Bench::printHeader("Finished-request reporting: a page with 500 images in the main window");
    const Bench::Pair p = Bench::compare(
            rounds,
            [&] {
                // The running order alternates, so round 1 ends connected and round 2 starts by
                // connecting again. UniqueConnection keeps that from adding a second connection,
                // which would run the handler twice per reply.
                QObject::connect(manager, &QNetworkAccessManager::finished, shell,
                                 &MainWindow::handleNetworkData, Qt::UniqueConnection);
            },
            [&] { loadMany(resources); },
            [&] {
                QObject::disconnect(manager, &QNetworkAccessManager::finished, shell,
                                    &MainWindow::handleNetworkData);
            },
            [&] { loadMany(0); });
    // The page itself plus its 500 images make 501 requests.
    Bench::printRow("load of 501 requests, finishRequest reporting on", p, resources + 1, rounds,
                    "handler disconnected");
    return 0;
}
