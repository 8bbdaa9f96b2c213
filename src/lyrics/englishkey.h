#pragma once

#include <QString>

namespace tnk {

// True when no character of the text takes two bytes in the Chinese ANSI code page (GBK): an
// English keyword. An empty text is English; a character the code page cannot encode counts as
// single-byte.
bool IsEnglishKey(const QString& text);

} // namespace tnk
