#pragma once

#include <QByteArray>
#include <QString>

namespace tnk {

// Text files of the client (song lists, lyric files) are in the Chinese ANSI code page. We write
// GB18030, GBK's superset, so that no character the user typed is lost; for nearly every GBK
// character its bytes are the GBK bytes. The exceptions are the euro sign (GB18030 A2 E3; code
// page 936 gives it the single byte 80) and the 80 private-use code points that code page 936
// puts where GB18030 has real characters (those get four-byte sequences).
QByteArray toGbkFileBytes(const QString& text);

// Reads GB18030, which covers GBK. The two single bytes code page 936 adds to GBK are read as code
// page 936 reads them: 80 as the euro sign, FF as U+F8F5. Malformed bytes become U+FFFD.
QString fromGbkFileBytes(const QByteArray& bytes);

// Whether the character takes two bytes in code page 936 (GBK as the systems of our users have
// it). ASCII and the single bytes 80 (euro sign) and FF are one byte; characters code page 936
// cannot encode (emoji, most CJK extension characters) count as single-byte as well.
bool isGbkDoubleByte(char32_t c);

} // namespace tnk
