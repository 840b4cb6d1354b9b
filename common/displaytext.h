#ifndef DISPLAYTEXT_H
#define DISPLAYTEXT_H

#include <QString>

// Page text that the shell hands to the desktop or shows in a box (window title, tray tooltip
// and balloons, dialog texts). The window system takes a title in one request of bounded size
// and ends the program when a page exceeds it, and laying out a box of millions of characters
// holds the program for minutes; such text is cut to a length no real title or message
// reaches.
class DisplayText
{
public:
    static constexpr int maxLength = 4096;

    // At most maxLength UTF-16 units; a surrogate pair at the cut is dropped whole.
    static QString cut(const QString &text);
};

#endif // DISPLAYTEXT_H
