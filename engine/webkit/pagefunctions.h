#ifndef PAGEFUNCTIONS_H
#define PAGEFUNCTIONS_H

class QUrl;
class QWebFrame;

// Calls of the functions that the service's page defines and the shell runs in the main page.
class PageFunctions
{
public:
    // finishRequest(url) with the URL's readable text; whatever the page does stays in the page.
    static void finishRequest(QWebFrame *frame, const QUrl &url);
    // Asks quitapp(): true when it is missing, throws, or answers null or undefined. Any other
    // answer, NaN included, means the page keeps the program running.
    static bool quitappLetsQuit(QWebFrame *frame);
};

#endif // PAGEFUNCTIONS_H
