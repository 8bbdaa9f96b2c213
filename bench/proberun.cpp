// The link checks of a song search side by side and one at a time: a search of DEPTH generated
// result pages (30 results each, in the engine's form) with the verification count COUNT, against
// a media host that answers each request's headers after DELAY ms; every tenth song from the
// seventh on is gone (length 0). Each round runs the search with the probes side by side and then
// one at a time, prints the time of each page's probes and of the whole search, and checks that
// both give the same list, status texts and colour. Exits with 1 when they differ.
#include "browser/fetchbrowser.h"
#include "linkcheck/linkverifier.h"
#include "pages.h"
#include "search/harvester.h"
#include "search/searchdriver.h"
#include "shell/mainform.h"
#include "songlist/songlist.h"
#include "support/fakes.h"
#include "support/rawserver.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace tnk;

namespace {

constexpr int ResultsPerPage = 30;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// The checks of each page, timed from the harvester's announcement of the page's links to the
// answer of its last check.
class TimedChecks : public LinkChecker
{
public:
    struct Page
    {
        int checks = 0;
        double ms = 0;
    };
    explicit TimedChecks(LinkChecker& checker) : m_checker(checker) {}

    void expectChecks(const QStringList& links) override
    {
        if (!links.isEmpty()) {
            pages.push_back({});
            m_clock.start();
        }
        m_checker.expectChecks(links);
    }
    int chkSongUrl(const QString& url) override
    {
        const int result = m_checker.chkSongUrl(url);
        if (!pages.empty()) {
            ++pages.back().checks;
            pages.back().ms = m_clock.nsecsElapsed() / 1e6;
        }
        return result;
    }

    std::vector<Page> pages;

private:
    LinkChecker& m_checker;
    QElapsedTimer m_clock;
};

// What one search gave, and its times.
struct Run
{
    QStringList rows;        // title and address of each row
    QStringList statusTexts; // every text of the status box, in order
    int colour = 0;
    double searchMs = 0;
    std::vector<TimedChecks::Page> pages;

    bool sameListAs(const Run& other) const
    {
        return rows == other.rows && statusTexts == other.statusTexts && colour == other.colour;
    }
};

Run search(const QString& pagesBase, int depth, int count, int probesAtOnce)
{
    test::FakeNetwork network;
    test::FakeMachine machine;
    test::ScriptedDialogs dialogs;
    test::RecordingLifetime lifetime;
    test::RecordingClipboard clipboard;
    tnk::PageTransport transport;
    ClientSettings settings;
    settings.serviceBase = pagesBase + u"tnka/"_s;
    settings.homePageUrl = pagesBase;
    settings.makerDomain = u"corvane.test"_s;
    settings.engineDomain = u"localhost"_s;
    MainBrowsers browsers;
    browsers.wbSong = std::make_unique<FetchBrowser>(&transport);
    browsers.wbPlay = std::make_unique<FetchBrowser>(&transport);
    browsers.wbLyric = std::make_unique<FetchBrowser>(&transport);
    MainForm form(ShellPlatform{network, machine, dialogs, lifetime, clipboard}, settings,
                  std::move(browsers));
    form.state.config.strsearchurl1 = pagesBase + u"m?lm=-1&word="_s;
    form.state.config.strsearchurl2 = u"&pn="_s;

    SongList songs(form);
    LinkVerifier verifier(form, songs);
    verifier.setProbesAtOnce(probesAtOnce);
    TimedChecks timed(verifier);
    Harvester harvester(form, songs, timed);
    SearchDriver driver(form, songs, harvester);

    Run run;
    QObject::connect(form.txtInfo, &QLineEdit::textChanged, form.txtInfo,
                     [&run](const QString& text) { run.statusTexts << text; });
    form.txtSN->setCurrentText(u"林夏"_s);
    form.txtPgNum->setText(QString::number(depth));
    form.cmbCRC->setCurrentText(QString::number(count));
    QElapsedTimer clock;
    clock.start();
    driver.cmdGO_MouseDown(1);
    run.searchMs = clock.nsecsElapsed() / 1e6;
    for (int row = 0; row < songs.count(); ++row)
        run.rows << songs.title(row) + u' ' + form.state.arrSongUrl.at(row);
    run.colour = songs.colour();
    run.pages = timed.pages;
    return run;
}

void print(const char* mode, const Run& run)
{
    std::printf("  %s: search %.1f ms", mode, run.searchMs);
    for (size_t page = 0; page < run.pages.size(); ++page)
        std::printf(", probes of page %zu: %d in %.1f ms", page + 1, run.pages[page].checks,
                    run.pages[page].ms);
    std::printf(", rows %lld\n", static_cast<long long>(run.rows.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: tunoka_proberun DEPTH COUNT DELAY_MS ROUNDS\n");
        return 2;
    }
    const int depth = std::clamp(QByteArray(argv[1]).toInt(), 1, 20);
    const int count = std::max(1, QByteArray(argv[2]).toInt());
    const int delayMs = std::max(0, QByteArray(argv[3]).toInt());
    const int rounds = std::clamp(QByteArray(argv[4]).toInt(), 1, 100);

    // Each answer is the head alone: the probe never reads a body.
    test::HeaderHost media([delayMs](const QByteArray& path) {
        static const QRegularExpression number(uR"(-(\d+)\.)"_s);
        const int n = number.match(QString::fromLatin1(path)).captured(1).toInt();
        const QByteArray length = n % 10 == 7 ? "0" : QByteArray::number(3 * 1048576 + n);
        return test::HeaderHost::Answer{delayMs, "HTTP/1.1 200 OK\r\nContent-Length: " + length +
                                                     "\r\nContent-Type: audio/mpeg\r\n\r\n"};
    });
    const QString mediaBase = media.url(u"/media/"_s);
    // Page p (pn = 30 (p - 1)) holds the rows 30 (p - 1) + 1 to 30 p.
    test::ScriptedServer pages([&mediaBase](test::ScriptedServer::Connection& connection, int) {
        const QByteArray request = connection.readRequest();
        static const QRegularExpression offset(uR"([?&]pn=(\d+))"_s);
        const int first =
            offset.match(QString::fromLatin1(request.left(request.indexOf("\r\n")))).captured(1).toInt();
        const QByteArray body = bench::resultPageRows(first + 1, ResultsPerPage, mediaBase);
        connection.send(test::answerHead(body.size()) + body);
    });
    const QString pagesBase = pages.url(u"/"_s);

    std::printf("depth %d, verification count %d, each header answered after %d ms\n", depth, count, delayMs);
    std::vector<double> firstPageAhead, firstPageAlone, searchAhead, searchAlone;
    bool allEqual = true;
    for (int round = 1; round <= rounds; ++round) {
        const Run ahead = search(pagesBase, depth, count, LinkVerifier::MostProbesAtOnce);
        const Run alone = search(pagesBase, depth, count, 1);
        const bool equal = ahead.sameListAs(alone) && !alone.rows.isEmpty();
        allEqual = allEqual && equal;
        std::printf("round %d: lists %s\n", round, equal ? "equal" : "DIFFER");
        print("side by side", ahead);
        print("one at a time", alone);
        if (!ahead.pages.empty() && !alone.pages.empty()) {
            firstPageAhead.push_back(ahead.pages.front().ms);
            firstPageAlone.push_back(alone.pages.front().ms);
        }
        searchAhead.push_back(ahead.searchMs);
        searchAlone.push_back(alone.searchMs);
    }
    std::printf("median: probes of page 1 side by side %.1f ms, one at a time %.1f ms; search side by side "
                "%.1f ms, one at a time %.1f ms; lists %s\n",
                median(firstPageAhead), median(firstPageAlone), median(searchAhead), median(searchAlone),
                allEqual ? "equal in every round" : "DIFFER");
    return allEqual ? 0 : 1;
}
