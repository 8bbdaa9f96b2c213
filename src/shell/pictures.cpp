/*
 * Paints the client's icons and button pictures at run time with QPainter onto transparent
 * pixmaps. Text buttons share one rounded-badge helper, the two speaker pictures share a
 * path-and-arcs helper, and each public function only picks the text, size and colour.
 */
#include "pictures.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace tnk::pictures {

namespace {

QPixmap canvas(int w, int h)
{
    // A new QPixmap's pixels are undefined until filled, so each picture starts fully transparent.
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap glyph(const QString& text, const QColor& colour, int w, int h)
{
    QPixmap pixmap = canvas(w, h);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(colour.darker(140));
    // The half-pixel offset puts the one-pixel border on pixel centres, so antialiasing keeps it
    // sharp inside the w by h area.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
    QFont font = p.font();
    // Glyph height is the picture height less 6, leaving about 3 pixels above and below; a
    // 19-pixel button gets 13-pixel text.
    font.setPixelSize(h - 6);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, text);
    return pixmap;
}

QPixmap speaker(const QColor& colour)
{
    QPixmap pixmap = canvas(21, 16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    QPainterPath body;
    body.moveTo(2, 6);
    body.lineTo(6, 6);
    body.lineTo(11, 2);
    body.lineTo(11, 14);
    body.lineTo(6, 10);
    body.lineTo(2, 10);
    body.closeSubpath();
    p.drawPath(body);
    p.setPen(QPen(colour, 1.5));
    p.setBrush(Qt::NoBrush);
    // Arc angles are in sixteenths of a degree: both arcs run from -60° to +60°, opening to the
    // right of the cone.
    p.drawArc(QRectF(9, 4, 6, 8), -60 * 16, 120 * 16);
    p.drawArc(QRectF(9, 1, 10, 14), -60 * 16, 120 * 16);
    return pixmap;
}

} // namespace

QIcon windowIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pixmap = canvas(size, size);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(40, 110, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(0, 0, size, size));
        p.setBrush(Qt::white);
        // The drawing is laid out on a 16-unit grid; u scales it, so the 48-pixel icon uses u = 3.
        const double u = size / 16.0;
        p.drawEllipse(QRectF(4 * u, 9 * u, 4 * u, 3.5 * u));
        p.drawRect(QRectF(7 * u, 3 * u, 1.2 * u, 7.5 * u));
        p.drawRect(QRectF(7 * u, 3 * u, 5 * u, 1.5 * u));
        // Holding 16, 32 and 48 pixel versions lets QIcon pick the closest size for each place it
        // is shown.
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap resetLyric()
{
    return glyph(u"↺"_s, QColor(90, 130, 190), 19, 19);
}
QPixmap history()
{
    return glyph(u"←"_s, QColor(90, 150, 90), 21, 19);
}
QPixmap saveList()
{
    return glyph(u"存"_s, QColor(90, 130, 190), 21, 19);
}
QPixmap openList()
{
    return glyph(u"开"_s, QColor(200, 150, 60), 21, 19);
}
QPixmap lyricOn()
{
    return glyph(u"词"_s, QColor(40, 160, 60), 21, 16);
}
QPixmap lyricOff()
{
    return glyph(u"词"_s, QColor(200, 50, 50), 21, 16);
}
QPixmap speakerOn()
{
    return speaker(QColor(40, 160, 60));
}
QPixmap speakerOff()
{
    return speaker(QColor(200, 50, 50));
}

QPixmap smallButton(const QColor& colour)
{
    QPixmap pixmap = canvas(12, 11);
    QPainter p(&pixmap);
    p.setBrush(colour);
    p.setPen(colour.darker(150));
    // With a one-pixel pen the outline covers 0..11 by 0..10, filling the 12 by 11 pixmap exactly.
    p.drawRect(0, 0, 11, 10);
    return pixmap;
}

} // namespace tnk::pictures
