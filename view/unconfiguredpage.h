#ifndef UNCONFIGUREDPAGE_H
#define UNCONFIGUREDPAGE_H

#include <QString>
#include <QStringList>

// The shell's page where no start page is configured: it says so and names the files the
// start page was looked for in, instead of trying an address that never answers.
class UnconfiguredPage
{
public:
    // The page resource (:/pages/unconfigured.html) with the files filled in, escaped.
    static QString html(const QStringList &files);
};

#endif // UNCONFIGUREDPAGE_H
