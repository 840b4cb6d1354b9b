/*
 * Returns short text unchanged; cuts longer text without splitting a surrogate pair.
 */
#include "displaytext.h"

QString DisplayText::cut(const QString &text)
{
    if (text.size() <= maxLength)
        return text;
    int length = maxLength;
    if (text.at(length - 1).isHighSurrogate() && text.at(length).isLowSurrogate())
        --length;
    return text.left(length);
}
