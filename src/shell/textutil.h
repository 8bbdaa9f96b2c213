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

// Decodes the percent escapes of an address part ("%e5%91%a8" gives "周", "%20" a blank) as
// UTF-8; a "%" that is not followed by two hex digits stays as it is.
QString percentDecoded(const QString& text);

} // namespace tnk
