#pragma once

#include <QString>
#include <QStringList>
#include <QTime>

namespace tnk {

// The texts a lyric search writes into the lyric pane, as pure functions of their inputs.

// The values of the maker the lyric page names.
struct LyricPageTexts
{
    QString serviceBase;     // ends in "/"
    QString homePageUrl;     // the credit line's link
    QString announcementUrl; // the footer's link and the saved file's download address
    QString siteDomain;      // shown in the footer
    QString rightsNotice;    // shown in the footer
};

// The picture the lyric page puts before the title box and the not-found notice.
QString lyricPicture(const QString& serviceBase);

// The stamp of the credit line: the last five characters of the seconds since midnight, written
// as the shortest decimal of a single-precision number ("45678.91" gives "78.91").
QString lyricStamp(const QTime& time);

// A configured marker in its page form: "[" stands for "<" and "]" for ">".
QString markerFromConfiguration(const QString& marker);

// The lyric's part of an element's content (positions are those of the first begin and end
// markers): from the character before the begin marker up to the end marker; the whole content
// when the end marker is missing or stands before the begin marker.
QString cutLyricPart(const QString& content, const QString& beginMarker, const QString& endMarker);

// The replacement chain on a cut part: entities to brackets, noise words out, and the tags the
// lyric page keeps (b, p, br) into brace tokens that survive the tag removal.
QString replaceLyricMarkup(const QString& part);

// The cut part turned into the lyric page's markup: replacements, tag removal, the brace tokens
// expanded into the title box and the paragraph tables (the credit line with `stamp`), runs of
// two or three line breaks dropped, and the credit of one lyric collection rewritten.
QString convertLyricPart(const QString& part, const QString& serviceBase, const QString& homePageUrl,
                         const QString& stamp);

// The cut part as the pane is given it: converted as above, but what the tag removal left of a
// tag and the double quotes are written as text, so that no text of the lyric site can become
// markup there. The kept plain text is taken from convertLyricPart, as the page wrote it.
QString paneLyricPart(const QString& part, const QString& serviceBase, const QString& homePageUrl,
                      const QString& stamp);

// The cut part as the pane is given it when it holds a time-tagged lyric: as paneLyricPart, but
// the tagged lines stand, without their tags and in time order, as elements of class "tnk-line"
// that carry their time in milliseconds ("data-t"), where the first tagged line stood; the
// information lines ("[ti:...]", "[offset:...]") go. Empty when no line starts with a time tag.
QString paneTimedLyricPart(const QString& part, const QString& serviceBase, const QString& homePageUrl,
                           const QString& stamp);

// The line written after a time-tagged lyric: the style of the line being sung, and the script
// that follows the player. tnkFollow(ms) highlights the line sung at that time and brings it
// into view, unless the double-click scroll is running: it then keeps the view.
QString lyricSyncScript();

// The two tables written for a converted part: the print frame, and the part itself.
QString printFrameTable(const QString& serviceBase);
QString lyricTable(const QString& convertedPart);

// The plain text of a converted part, kept for saving: lower case, line breaks as CR LF, tags
// removed (the title box's input tag leaves its value behind).
QString lyricPlainText(const QString& convertedPart);

// The notice written when the engine found nothing for `keyword` (the normalised keyword); each
// of its words links to a lyric search for that word alone.
QString notFoundNotice(const QString& keyword, const QString& serviceBase);

// The lines that end every lyric page, one write each.
QStringList lyricFooter(const LyricPageTexts& texts);

} // namespace tnk
