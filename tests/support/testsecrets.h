#ifndef TESTSECRETS_H
#define TESTSECRETS_H

#include <QString>

// Throwaway key and salt material made at run time, so no test carries a fixed secret.
class TestSecrets
{
public:
    static QString randomAscii(int length);
};

#endif // TESTSECRETS_H
