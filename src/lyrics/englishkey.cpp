#include "englishkey.h"

#include "platform/gbktext.h"

#include <QList>

namespace tnk {

bool IsEnglishKey(const QString& text)
{
    // Whole characters, so that a surrogate pair is judged as the one character it is.
    const QList<uint> characters = text.toUcs4();
    for (const uint c : characters) {
        if (isGbkDoubleByte(char32_t(c)))
            return false;
    }
    return true;
}

} // namespace tnk
