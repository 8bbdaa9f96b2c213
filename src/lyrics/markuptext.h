#pragma once

#include <QString>

namespace tnk {

// Text from outside (a keyword, a lyric site's page) written into markup the client builds, so
// that it can only ever read as text there.

// Plain text for element content or an attribute value, quoted or not: "&", "<", ">", both
// quotes and the blank characters that would end an unquoted value become character references,
// which the page reads back as the same characters.
QString markupText(const QString& text);

// Markup whose tags have been cut out (a lyric site's text, escaped by that page already): what
// is left of a tag ("<" of a tag the cut left open) and double quotes, which would end the
// attribute value the text may stand in, become character references. Entities stay as they are.
QString strippedMarkupAsText(const QString& markup);

} // namespace tnk
