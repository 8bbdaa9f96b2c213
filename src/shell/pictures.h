#pragma once

#include <QIcon>
#include <QPixmap>

namespace tnk {

// The client's own small pictures, painted at run time so that no image files need shipping.
namespace pictures {

QIcon windowIcon();
QPixmap resetLyric();                      // the lyric pane's reset button
QPixmap history();                         // back to the last search
QPixmap saveList();                        // save a list file
QPixmap openList();                        // open a list file
QPixmap lyricOn();                         // lyric search on (green)
QPixmap lyricOff();                        // lyric search off (red)
QPixmap speakerOn();                       // play at once (green)
QPixmap speakerOff();                      // do not play at once (red)
QPixmap smallButton(const QColor& colour); // the player pane's tiny switches

} // namespace pictures
} // namespace tnk
