#include "lyrickey.h"

#include "platform/gbktext.h"

#include <QList>
#include <algorithm>
#include <string>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

constexpr char32_t Blank = U' ';

// Replaced by a blank: ASCII punctuation and digits, and the full-width and CJK punctuation that
// song titles carry.
bool isKeyPunctuation(char32_t c)
{
    if (c < 0x80)
        return (c > 0x20 && c < 0x7F) && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    static constexpr char32_t others[] = {
        0xFF0D, 0xFF0E, 0x3001, 0x3002, 0xFF0C, 0x00B7, 0xFF1F, 0x300B, 0x300A, 0x201C, 0xFF1A,
        0x201D, 0xFF1B, 0x2018, 0x2019, 0x3010, 0x3011, 0x300E, 0x300F, 0x00A7, 0xFF0B, 0x2014,
        0xFF09, 0xFF08, 0x00D7, 0x203B, 0x2026, 0xFF05, 0xFFE5, 0xFF03, 0x25CE, 0xFF01, 0xFF5E};
    return std::find(std::begin(others), std::end(others), c) != std::end(others);
}

// Removes leading and trailing blanks (only the blank, as the title's other white space stays).
void trimBlanks(std::u32string& text)
{
    const auto begin = text.find_first_not_of(Blank);
    if (begin == std::u32string::npos) {
        text.clear();
        return;
    }
    text = text.substr(begin, text.find_last_not_of(Blank) - begin + 1);
}

} // namespace

QString DeriveLyricKey(const QString& title, const QString& keyword)
{
    // Work on whole characters, so that a character outside the BMP counts once and is never split.
    const QList<uint> ucs4 = title.toUcs4();
    std::u32string text(ucs4.begin(), ucs4.end());

    // The harvested form "1[3.5M,mp3,未验].name": drop up to the first "]" and the "." after it.
    const auto bracket = text.find(U']');
    if (bracket != std::u32string::npos)
        text.erase(0, std::min(bracket + 2, text.size()));

    text.erase(std::remove_if(text.begin(), text.end(), [](char32_t c) { return c >= '0' && c <= '9'; }),
               text.end());
    trimBlanks(text);
    std::replace_if(text.begin(), text.end(), isKeyPunctuation, Blank);

    // A mostly Chinese name loses its Latin leftovers ("mp", "rm" of a file name).
    std::size_t doubleByte = 0;
    std::size_t singleByte = 0;
    for (char32_t c : text) {
        if (c == Blank)
            continue;
        if (isGbkDoubleByte(c))
            ++doubleByte;
        else
            ++singleByte;
    }
    if (doubleByte > singleByte) {
        text.erase(std::remove_if(text.begin(), text.end(),
                                  [](char32_t c) { return c != Blank && !isGbkDoubleByte(c); }),
                   text.end());
        trimBlanks(text);
    }

    QString key = QString::fromUcs4(text.data(), qsizetype(text.size()));
    if (!keyword.isEmpty())
        key.replace(keyword, keyword + u' ');
    // Two passes, so that a run of five blanks keeps two.
    key.replace(u"  "_s, u" "_s);
    key.replace(u"  "_s, u" "_s);
    return key;
}

} // namespace tnk
