#ifndef SCRIPTLITERAL_H
#define SCRIPTLITERAL_H

#include <QString>

// Writes text as a double-quoted JavaScript string literal that no character can end or break.
class ScriptLiteral
{
public:
    static QString quote(const QString &text);
};

#endif // SCRIPTLITERAL_H
