#pragma once

#include <QByteArray>
#include <QString>

namespace tnk::bench {

// Generated pages in the form the bundled engine writes them (see service/engine.h), scaled to a
// size: the layout table whose one cell holds the whole page, the search form naming the engine,
// and a results table of seven cells a row with a media link, singer links to further searches
// and a size cell. Deterministic: the same size gives the same bytes.

// The engine as the pages name it, and the media host.
inline constexpr const char* EngineBase = "http://localhost:18067/";
inline constexpr const char* MediaBase = "http://127.0.0.1:18067/media/";

// A result page of about `bytes` bytes of UTF-8 (at least one row); `rows` receives the row count.
QByteArray resultPage(qsizetype bytes, int* rows = nullptr);

// A result page of the rows numbered `first` to `first` + `count` - 1 (at least one), their media
// links under `mediaBase` (which ends in "/"); a row's number stands in its link's file name as
// "-<number>.".
QByteArray resultPageRows(int first, int count, const QString& mediaBase);

// A lyric page of about `bytes` bytes: the lyric between <div class="lrc"> and
// <div class="lrcend"> (many lines), followed by a long list of links to other lyrics.
QByteArray lyricPage(qsizetype bytes);

// The content of the outer layout cell of resultPage(bytes), lower-cased: the text the harvester
// hands to the span deleter for that cell.
QString outerCell(qsizetype bytes);

} // namespace tnk::bench
