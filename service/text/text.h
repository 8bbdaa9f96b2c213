#pragma once

#include <string>
#include <string_view>

namespace tnk::service {

// The service's small text helpers, each in one place. Text inside the service is UTF-8; bytes
// from outside (queries, forms, tags, lyric files) are made valid before they are used.

// --- Encodings ---------------------------------------------------------------------------------

bool isValidUtf8(std::string_view text);

// Every ill-formed UTF-8 sequence replaced by U+FFFD (one per maximal ill-formed part, as
// browsers decode); valid text comes back unchanged.
std::string toValidUtf8(std::string_view text);

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string cutUtf8(std::string text, size_t limit);

// GB18030 (the code page of older Chinese systems, a superset of GBK) read into UTF-8; bytes it
// cannot map become U+FFFD.
std::string fromGb18030(std::string_view bytes);

// Text from outside as UTF-8: kept when it is valid UTF-8, else read as GB18030.
std::string textFromBytes(std::string_view bytes);

// Full Unicode case folding of UTF-8 text, for matching (invalid bytes become U+FFFD).
std::string foldCase(std::string_view text);

// --- ASCII case --------------------------------------------------------------------------------

// ASCII letters lower-cased, every other byte kept.
std::string asciiLower(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);

// --- Cutting and replacing ---------------------------------------------------------------------

inline constexpr std::string_view WhiteSpace = " \t\r\n\f\v";

// The text without any of `chars` at both ends.
std::string trimmed(std::string_view text, std::string_view chars = WhiteSpace);

// Every ASCII control character (below 0x20, and DEL) turned into a blank: one-line text from
// tags and search boxes.
std::string controlsBlanked(std::string text);

// Every occurrence of `what` (not empty) replaced, left to right, never inside a replacement.
void replaceAll(std::string& text, std::string_view what, std::string_view with);
std::string removeAll(std::string text, std::string_view what);

// --- Escaping ----------------------------------------------------------------------------------

// Decodes %XX escapes into raw bytes (no check of the result's encoding); a broken escape stays as
// it is. With `plusAsBlank` a "+" is a blank, as HTML forms send it.
std::string percentDecodeBytes(std::string_view text, bool plusAsBlank);

// Decodes %XX escapes ("+" stays a "+": the client never form-encodes, and song names hold "+");
// the result is valid UTF-8.
std::string percentDecode(std::string_view text);

// Letters, digits, "-", "_" and "~".
bool isUnreservedByte(unsigned char c);

// "%XX" with upper-case hex digits.
void appendPercentEscape(std::string& out, unsigned char c);

// Every byte but unreserved ones and those in `alsoKeep` written as "%XX".
std::string percentEncode(std::string_view text, std::string_view alsoKeep = {});

// & < > " ' escaped: for text and for double- or single-quoted attribute values.
std::string htmlEscape(std::string_view text);

// Text content and a double-quoted attribute value escaped exactly as a browser serializes them
// back (innerHTML): "&", no-break spaces, and "<" ">" in text or '"' in the value. Markup written
// this way reads back unchanged from the client's document.
std::string htmlSerializedText(std::string_view text);
std::string htmlSerializedAttribute(std::string_view value);

} // namespace tnk::service
