#pragma once

#include <QString>

namespace tnk {

// Cuts blanks (the blank character only, not tabs or line breaks) from both ends.
QString trimBlanks(const QString& text);

// Reads a whole number the way the client's number boxes are read: blanks around it allowed,
// an optional sign, digits. Gives `fallback` for anything else.
int wholeNumber(const QString& text, int fallback = 0);

// A single-precision number in its shortest decimal form, at most seven significant digits
// ("284", "284.5", "45678.91").
QString shortSingleText(float value);

} // namespace tnk
