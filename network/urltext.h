#ifndef URLTEXT_H
#define URLTEXT_H

#include <QString>

class QUrl;

// The text of a URL that the service's pages match: readable, with every percent-encoded
// sequence decoded in every part (user info, path, query, fragment). Bytes that are not UTF-8
// (a query in GB2312, say) stay percent-encoded exactly as they came, since decoding them
// would lose what the page needs.
class UrlText
{
public:
    static QString forPage(const QUrl &url);
};

#endif // URLTEXT_H
