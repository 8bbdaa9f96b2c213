#pragma once

#include <QString>

namespace tnk {

// One header's value read from a received header block (the status line and header lines, each
// ended by NUL): the value of a known name (Content-Length, Content-Type, Date, Last-Modified,
// Server; asked in any case, found only as written there) after its name, ":" and one blank, up to
// the line's end; "0" when the block has none or is empty, or for an unknown name; the whole block
// for an empty name.
QString headerValue(const QString& block, const QString& hdrName);

} // namespace tnk
