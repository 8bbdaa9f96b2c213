// A result page and a lyric page from their bytes on: the parser alone, the document build the
// hidden browser does, the whole harvest of a result page, and the lyric walk.
#include "browser/htmldocument.h"
#include "browser/pagedecoding.h"
#include "loadedbrowser.h"
#include "lyrics/lyricpage.h"
#include "lyrics/lyricsearch.h"
#include "pages.h"
#include "search/harvester.h"
#include "shell/mainform.h"
#include "songlist/songlist.h"
#include "support/fakes.h"

#include <QComboBox>
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace tnk::bench {

namespace {

const QByteArray& resultBytes(qsizetype size)
{
    static std::map<qsizetype, QByteArray> pages;
    auto found = pages.find(size);
    if (found == pages.end())
        found = pages.emplace(size, resultPage(size)).first;
    return found->second;
}

const QByteArray& lyricBytes(qsizetype size)
{
    static std::map<qsizetype, QByteArray> pages;
    auto found = pages.find(size);
    if (found == pages.end())
        found = pages.emplace(size, lyricPage(size)).first;
    return found->second;
}

void describe(benchmark::State& state, const QByteArray& bytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
    state.counters["page_bytes"] = double(bytes.size());
}

// The parser on the page's UTF-8 bytes with its own allocator, as a program that only parses
// would call it: the tree is built and freed.
void parseWithGumbo(benchmark::State& state, const QByteArray& bytes)
{
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    for (auto _ : state) {
        GumboOutput* output = gumbo_parse_with_options(&options, bytes.constData(), size_t(bytes.size()));
        benchmark::DoNotOptimize(output->root);
        gumbo_destroy_output(&options, output);
    }
    describe(state, bytes);
}

// What FetchBrowser does once the last byte is in: decode by the answer's charset, parse,
// serialize the whole tree once with each element's slice.
void buildDocument(benchmark::State& state, const QByteArray& bytes)
{
    int elements = 0;
    for (auto _ : state) {
        const HtmlDocument document = parseDecodedPage(decodePage(bytes, "text/html; charset=utf-8", true));
        elements = document.elementCount();
        benchmark::DoNotOptimize(elements);
    }
    describe(state, bytes);
    state.counters["elements"] = elements;
}

// A main window on fakes with the page already fetched: the hidden browser hands out `bytes`.
struct Client
{
    test::FakeNetwork network;
    test::FakeMachine machine;
    test::ScriptedDialogs dialogs;
    test::RecordingLifetime lifetime;
    test::RecordingClipboard clipboard;
    test::FakeClock clock;
    LoadedBrowser* page = nullptr;
    std::unique_ptr<MainForm> form;
    std::unique_ptr<SongList> songs;

    explicit Client(const QByteArray& bytes)
    {
        MainBrowsers browsers;
        auto loaded = std::make_unique<LoadedBrowser>();
        loaded->setPage(bytes);
        page = loaded.get();
        browsers.wbSong = std::move(loaded);
        // Panes that drop what is written into them: no network, no rendering.
        browsers.wbPlay = std::make_unique<LoadedBrowser>();
        browsers.wbLyric = std::make_unique<LoadedBrowser>();
        ClientSettings settings;
        settings.serviceBase = u"http://127.0.0.1:18067/tnka/"_s;
        settings.homePageUrl = u"http://127.0.0.1:18067/corvane/"_s;
        settings.makerDomain = u"127.0.0.1"_s;
        settings.engineDomain = u"localhost"_s;
        form = std::make_unique<MainForm>(ShellPlatform{network, machine, dialogs, lifetime, clipboard},
                                          settings, std::move(browsers));
        ServiceConfiguration& config = form->state.config;
        config.strsearchurl1 = QLatin1String(EngineBase) + u"m?lm=-1&word="_s;
        config.strsearchurl2 = u"&pn="_s;
        config.strsearchlyric1 = QLatin1String(EngineBase) + u"lrc?word="_s;
        config.strsearchlyric2 = u"&pn=0"_s;
        config.strbeginflag = u"[div class=\"lrc\"]"_s;
        config.strendflag = u"[div class=\"lrcend\"]"_s;
        form->txtSN->setCurrentText(u"林夏"_s);
        songs = std::make_unique<SongList>(*form);
    }
};

void BM_Parse_ResultPage(benchmark::State& state)
{
    parseWithGumbo(state, resultBytes(state.range(0)));
}

void BM_DocumentBuild_ResultPage(benchmark::State& state)
{
    buildDocument(state, resultBytes(state.range(0)));
}

// Harvester::getSongName for page 1 from the navigation on: the document build, the walk over
// every cell (tags stripped from each, size test, link search) and the rows put in the list.
void BM_Harvest_ResultPage(benchmark::State& state)
{
    int rows = 0;
    const QByteArray& bytes = resultBytes(state.range(0));
    resultPage(state.range(0), &rows);
    Client client(bytes);
    test::RecordingLinkChecker links; // the verification count box is 0: no link is checked
    Harvester harvester(*client.form, *client.songs, links);
    for (auto _ : state) {
        state.PauseTiming();
        client.songs->clear();
        client.form->state.songCount = -1;
        state.ResumeTiming();
        harvester.getSongName(u"林夏"_s, 1);
    }
    describe(state, bytes);
    state.counters["result_rows"] = rows;
    state.counters["listed_rows"] = client.songs->count();
    if (client.songs->count() != std::min(rows, MainState::SongSlots))
        state.SkipWithError("the harvest did not list every row of the page");
}

void BM_Parse_LyricPage(benchmark::State& state)
{
    parseWithGumbo(state, lyricBytes(state.range(0)));
}

void BM_DocumentBuild_LyricPage(benchmark::State& state)
{
    buildDocument(state, lyricBytes(state.range(0)));
}

// LyricSearch::getLyric from the navigation on: the document build, the walk that lower-cases
// and searches every element's content, the cut of the lyric and the writes into the pane.
void BM_LyricWalk(benchmark::State& state)
{
    const QByteArray& bytes = lyricBytes(state.range(0));
    Client client(bytes);
    LyricPage lyricPage(*client.form);
    LyricSearch search(*client.form, *client.songs, lyricPage, client.clock);
    for (auto _ : state) {
        state.PauseTiming();
        client.form->state.strLyricText.clear();
        state.ResumeTiming();
        search.getLyric(u"月光河"_s, 0, 0);
    }
    describe(state, bytes);
    if (!client.form->state.strLyricText.contains(u"河水把月光慢慢推向远方"_s))
        state.SkipWithError("the lyric was not found on the page");
}

constexpr int64_t KB = 1000;

} // namespace

BENCHMARK(BM_Parse_ResultPage)->Arg(50 * KB)->Arg(200 * KB)->Arg(1000 * KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentBuild_ResultPage)
    ->Arg(50 * KB)
    ->Arg(200 * KB)
    ->Arg(1000 * KB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Harvest_ResultPage)->Arg(50 * KB)->Arg(200 * KB)->Arg(1000 * KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_LyricPage)->Arg(200 * KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentBuild_LyricPage)->Arg(200 * KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LyricWalk)->Arg(200 * KB)->Unit(benchmark::kMillisecond);

} // namespace tnk::bench
