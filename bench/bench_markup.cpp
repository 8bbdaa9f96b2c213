// The span functions on the text the harvester gives them: the outer layout cell of a result page,
// which holds the whole results table. Before: the algorithm word by word (the tests' literal
// reference, with its own character loops) and the same steps on the library's string search and replace.
// After: the product's functions.
#include "pages.h"
#include "search/markup.h"
#include "search/markupreference.h"

#include <benchmark/benchmark.h>
#include <map>

using namespace Qt::StringLiterals;

namespace tnk::bench {

namespace {

// The algorithm's steps as written, on QString::indexOf and QString::replace instead of
// character loops: what a direct translation costs.
namespace literal {

QString delSpans(QString text, const QString& open, const QString& close)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype openAt = text.indexOf(open, i);
        if (openAt < 0)
            continue;
        const qsizetype closeAt = text.indexOf(close, i);
        if (closeAt > openAt)
            text.replace(text.mid(openAt, closeAt - openAt + close.size()), QString());
    }
    return text;
}

QString delAllSpans(QString text, const QString& open, const QString& close)
{
    const qsizetype n = text.size();
    qsizetype testPosition = 0;
    for (qsizetype k = 1; k <= n; ++k) {
        if (text.indexOf(open, testPosition) < 0)
            return text;
        text = delSpans(text, open, close);
        testPosition = k - 1;
    }
    return text;
}

} // namespace literal

const QString& cell(qsizetype pageBytes)
{
    static std::map<qsizetype, QString> cells;
    auto found = cells.find(pageBytes);
    if (found == cells.end())
        found = cells.emplace(pageBytes, outerCell(pageBytes)).first;
    return found->second;
}

using SpanFunction = QString (*)(const QString&, const QString&, const QString&);

void run(benchmark::State& state, SpanFunction function, SpanFunction product, const QString& open,
         const QString& close)
{
    const QString& text = cell(state.range(0));
    QString result;
    for (auto _ : state) {
        result = function(text, open, close);
        benchmark::DoNotOptimize(result.constData());
    }
    state.counters["cell_chars"] = double(text.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * text.size());
    // The figures count only for a function that gives the product's answer.
    if (result != product(text, open, close))
        state.SkipWithError("the answer differs from the product's");
}

const QString Lt = u"<"_s;
const QString Gt = u">"_s;

void BM_DelAllSpans_Reference(benchmark::State& state)
{
    run(
        state,
        [](const QString& t, const QString& o, const QString& c) {
            return ::reference::delAllSpans(t, o, c);
        },
        tnk::delAllSpans, Lt, Gt);
}

void BM_DelAllSpans_Literal(benchmark::State& state)
{
    run(
        state,
        [](const QString& t, const QString& o, const QString& c) { return literal::delAllSpans(t, o, c); },
        tnk::delAllSpans, Lt, Gt);
}

void BM_DelAllSpans_Product(benchmark::State& state)
{
    run(state, tnk::delAllSpans, tnk::delAllSpans, Lt, Gt);
}

const QString Scheme = u"http://"_s;
const QString Mp3 = u".mp3"_s;

void BM_GetLastBetween_Reference(benchmark::State& state)
{
    run(state, ::reference::getLastBetween, tnk::getLastBetween, Scheme, Mp3);
}

void BM_GetLastBetween_Product(benchmark::State& state)
{
    run(state, tnk::getLastBetween, tnk::getLastBetween, Scheme, Mp3);
}

constexpr int64_t KB = 1000;

} // namespace

// The reference grows with the square of the cell: it is timed on small pages only.
BENCHMARK(BM_DelAllSpans_Reference)->Arg(5 * KB)->Arg(20 * KB)->Arg(50 * KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelAllSpans_Literal)
    ->Arg(5 * KB)
    ->Arg(20 * KB)
    ->Arg(50 * KB)
    ->Arg(200 * KB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelAllSpans_Product)
    ->Arg(5 * KB)
    ->Arg(20 * KB)
    ->Arg(50 * KB)
    ->Arg(200 * KB)
    ->Arg(1000 * KB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetLastBetween_Reference)
    ->Arg(5 * KB)
    ->Arg(20 * KB)
    ->Arg(50 * KB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetLastBetween_Product)
    ->Arg(5 * KB)
    ->Arg(20 * KB)
    ->Arg(50 * KB)
    ->Arg(200 * KB)
    ->Arg(1000 * KB)
    ->Unit(benchmark::kMillisecond);

} // namespace tnk::bench
