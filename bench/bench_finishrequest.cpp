// A page with 500 small sub-resources in the main window: finished requests reported to the
// page's finishRequest, against the same load with the reports held back where the shell hears
// of them.
#include "benchshell.h"
#include "benchutil.h"
#include "network/networkstack.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

int main(int argc, char *argv[])
{
    if (!BenchShell::prepareProcess())
        return 1;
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
    image.body = QByteArray(reinterpret_cast<const char *>(gif), sizeof gif);
    // Counts the images reported, each once: an engine may report some addresses twice.
    QByteArray html = "<html><head><script>var reported = 0, images = 0, seen = {};"
                      "function finishRequest(url) { reported++;"
                      " if (url.indexOf('/img/') >= 0 && !seen[url]) { seen[url] = 1; images++; }"
                      " }</script></head><body>";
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
    // Off: the network stack's notices of finished requests go nowhere, so the shell's own
    // path to finishRequest (its connection, the call into the page) does not run.
    NetworkStack *network = shell->network();

#if defined(OSTRELLE_ENGINE_WEBKIT)
    const char *bareName = "bare QWebView";
#else
    const char *bareName = "bare QWebEngineView";
#endif
    // The engine alone on the same page: where the load's own time goes.
    EngineBaseView bare;
    bare.resize(1280, 680);
    bare.show();

    int round = 0;
    // The number of images finishRequest saw.
    auto loadMany = [&](EngineBaseView *view, bool reporting) {
        ++round;
        const QByteArray page = QByteArray(html).replace("ROUND", QByteArray::number(round));
        server.setPage("/many.html", page);
        bool ok = false;
        if (!ShellFixture::runAndWaitForLoad(
                    view,
                    [&] {
                        view->load(server.url("/many.html?round=" + QByteArray::number(round)));
                    },
                    &ok, 30000)
            || !ok)
            std::fprintf(stderr, "round %d did not load\n", round);
        // An engine whose page runs in another process may deliver reports after the load has
        // finished: the load counts as done once every image has been reported. Every load
        // asks the page at least once.
        QElapsedTimer waited;
        waited.start();
        const QString count = QStringLiteral("images");
        int images = ShellFixture::evaluate(view, count).toInt();
        while (reporting && images < resources && waited.elapsed() < 10000) {
            QTest::qWait(1);
            images = ShellFixture::evaluate(view, count).toInt();
        }
        if (reporting ? images < resources : images > 0)
            std::fprintf(stderr, "round %d: finishRequest saw %d of the %d images\n", round, images,
                         resources);
        return images;
    };

    Bench::printHeader("Finished-request reporting: a page with 500 images in the main window");
    // One untimed load of each first: the engine's first page of images, and whether there is
    // any reporting to compare.
    const int seen = loadMany(shell, true);
    loadMany(&bare, false);
    const Bench::Pair held = Bench::compare(
            rounds, [&] { network->blockSignals(true); }, [&] { loadMany(shell, false); }, nullptr,
            [&] { loadMany(&bare, false); });
    if (seen < resources) {
        std::printf("| load of 501 requests, finishRequest reporting on | not measured: "
                    "finishRequest saw %d of the %d images | reports held back: %.2f ms "
                    "(%.3f us/op) | | %d |\n",
                    seen, resources, held.shell, held.shell * 1000.0 / (resources + 1), rounds);
    } else {
        const Bench::Pair p = Bench::compare(
                rounds, [&] { network->blockSignals(false); }, [&] { loadMany(shell, true); },
                [&] { network->blockSignals(true); }, [&] { loadMany(shell, false); });
        Bench::printRow("load of 501 requests, finishRequest reporting on", p, resources + 1,
                        rounds, "reports held back");
    }
    network->blockSignals(false);
    Bench::printRow("load of 501 requests, reports held back, against the engine alone", held,
                    resources + 1, rounds, bareName);
    return 0;
}
