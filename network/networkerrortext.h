#ifndef NETWORKERRORTEXT_H
#define NETWORKERRORTEXT_H

#include <QString>

// What a failed request's QNetworkReply::NetworkError means, in plain Chinese words for the
// user; empty for a cancelled request, which is no failure to show.
class NetworkErrorText
{
public:
    static QString reason(int error);
};

#endif // NETWORKERRORTEXT_H
