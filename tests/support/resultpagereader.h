#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tnk::test {

// The innerHTML of every <td> of a page, in document order, cut straight from the markup. This
// equals what a browser's DOM gives only for markup written in serialized form (lower-case tags,
// double-quoted attributes, explicit <tbody>, every cell closed), which is how the service writes
// its engine pages; for other markup use a real browser.
QStringList tableCells(const QString& html);

struct HarvestedSong
{
    QString link;  // lower-cased, as the client keeps it
    QString title; // the cell's text, lower-cased
    QString size;  // "3.5M", "700k", or "未知" when the page has fewer sizes than links
};

struct Harvest
{
    QList<HarvestedSong> songs; // in page order
    int sizeCells = 0;          // cells that passed the size test
};

// A page read the way the client's result-page harvester reads one: every cell's innerHTML,
// lower-cased; the cell text with tags stripped; the size test ("m" or "k" deleted leaves a
// number); the first media extension of the client's list the markup holds; cells holding
// `engineDomain` skipped; the text after the last "http://" that has the extension after it;
// links already standing in the page's records dropped; sizes paired with links by order.
// `keyword` is the title of ".rm" links.
Harvest harvestResultPage(const QString& html, const QString& engineDomain, const QString& keyword = {});

} // namespace tnk::test
