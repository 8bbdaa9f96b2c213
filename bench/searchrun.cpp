// tunoka_searchrun: the client's song search against a running service, timed, next to the time
// the same result pages take to fetch alone.
//
//   tunoka_searchrun SERVICE_BASE KEYWORD DEPTH ROUNDS
//
// It loads the main window from SERVICE_BASE (the configuration names the engine), wires the
// client's subsystems as the program does, with the hidden browser fetching over the network, the
// network check real and the other operating-system pieces stubbed out, then per round: one
// search of DEPTH pages as the search button starts it, and the DEPTH result pages fetched one
// after the other with nothing else done. It prints each round and the medians.
#include "app/client.h"
#include "browser/browser.h"
#include "browser/fetchbrowser.h"
#include "platform/networkstate.h"
#include "search/harvester.h"
#include "shell/mainform.h"
#include "support/fakes.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace Qt::StringLiterals;
using namespace tnk;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// CPU time used so far, in milliseconds, by the calling thread or by the whole process.
double cpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Milliseconds from the request to the last byte of the answer; -1 on failure or after 30 s.
double fetchMs(QNetworkAccessManager& network, const QString& address)
{
    QNetworkRequest request(urlFromAddress(address));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A timer of its own, gone with the fetch: a single-shot timer would stay registered for its
    // 30 s, and thousands of them slow every timer the process starts, the search's too.
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(30000);
    loop.exec();
    const bool done = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    const QByteArray body = reply->readAll();
    const double ms = clock.nsecsElapsed() / 1e6;
    reply->deleteLater();
    return done && !body.isEmpty() ? ms : -1;
}

} // namespace

int main(int argc, char** argv)
{
    // Off the screen unless a display is named for the run.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: tunoka_searchrun SERVICE_BASE KEYWORD DEPTH ROUNDS\n");
        return 2;
    }
    const QString serviceBase = QString::fromLocal8Bit(argv[1]);
    const QString keyword = QString::fromLocal8Bit(argv[2]);
    const int depth = std::clamp(QByteArray(argv[3]).toInt(), 1, 20);
    const int rounds = std::clamp(QByteArray(argv[4]).toInt(), 1, 1000);

    // The network check runs before every result page, as in the program.
    SystemNetworkState online;
    if (!online.IsOnline())
        std::fprintf(stderr,
                     "tunoka_searchrun: no network connection is reported; each page shows the notice\n");
    test::FakeMachine machine;
    test::ScriptedDialogs dialogs;
    test::RecordingLifetime lifetime;
    test::RecordingClipboard clipboard;
    test::RecordingTextEditor editor;
    test::FakeClock clock;
    QNetworkAccessManager network; // the pages fetched alone, on Qt's transport
    PageTransport transport;

    ClientSettings settings;
    settings.serviceBase = serviceBase;
    settings.homePageUrl = serviceBase;
    settings.makerDomain = u"127.0.0.1"_s;
    settings.engineDomain = u"localhost"_s;
    MainBrowsers browsers;
    browsers.wbSong = std::make_unique<FetchBrowser>(&transport);
    browsers.wbPlay = std::make_unique<FetchBrowser>(&transport);
    browsers.wbLyric = std::make_unique<FetchBrowser>(&transport);
    MainForm form(ShellPlatform{online, machine, dialogs, lifetime, clipboard}, settings,
                  std::move(browsers));
    if (!form.load()) {
        std::fprintf(stderr, "tunoka_searchrun: no configuration from %s\n", argv[1]);
        return 1;
    }
    // Shown, as in the program: what the search changes is painted while it runs.
    form.show();
    QTemporaryDir data;
    Client client(form, ClientServices{editor, clock, data.path()});
    // The search alone: nothing played, no lyric looked up afterwards.
    form.chkPlayAtOnce->setChecked(false);
    form.chkLockLyric->setChecked(false);

    QStringList pages;
    for (int page = 1; page <= depth; ++page)
        pages << resultPageAddress(form.state.config.strsearchurl1, keyword, form.state.config.strsearchurl2,
                                   page, QString());

    std::vector<double> searches;
    std::vector<double> fetches;
    // CPU time: the main thread's and the whole process's (every thread), for the search and the
    // fetches alone; steadier than wall time on a busy machine.
    std::vector<double> searchMainCpu, searchCpu, fetchMainCpu, fetchCpu;
    int rows = 0;
    for (int round = 1; round <= rounds; ++round) {
        form.txtSN->setCurrentText(keyword);
        form.txtPgNum->setText(QString::number(depth));
        const double mainBefore = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double processBefore = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        QElapsedTimer timer;
        timer.start();
        client.search.cmdGO_MouseDown(1);
        const double searchMs = timer.nsecsElapsed() / 1e6;
        searchMainCpu.push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - mainBefore);
        searchCpu.push_back(cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processBefore);
        rows = client.songs.count();
        // What the search left to the event loop (the window's repaint, at most a frame later)
        // runs before the fetches are timed, so that they do not carry it.
        QEventLoop settle;
        QTimer::singleShot(50, &settle, &QEventLoop::quit);
        settle.exec();

        const double fetchMainBefore = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double fetchProcessBefore = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        double fetchSum = 0;
        for (const QString& address : pages) {
            const double ms = fetchMs(network, address);
            if (ms < 0) {
                std::fprintf(stderr, "tunoka_searchrun: cannot fetch %s\n", qPrintable(address));
                return 1;
            }
            fetchSum += ms;
        }
        fetchMainCpu.push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - fetchMainBefore);
        fetchCpu.push_back(cpuMs(CLOCK_PROCESS_CPUTIME_ID) - fetchProcessBefore);
        searches.push_back(searchMs);
        fetches.push_back(fetchSum);
        std::printf("round %d: search %.1f ms, %d pages fetched alone %.1f ms, ratio %.2f, rows %d\n", round,
                    searchMs, depth, fetchSum, searchMs / fetchSum, rows);
    }
    const double s = median(searches);
    const double f = median(fetches);
    std::vector<double> ratios;
    for (size_t k = 0; k < searches.size(); ++k)
        ratios.push_back(searches[k] / fetches[k]);
    std::sort(ratios.begin(), ratios.end());
    const auto percentile = [&ratios](double p) {
        return ratios[size_t(p * double(ratios.size() - 1) + 0.5)];
    };
    std::printf("median: search %.1f ms, fetches %.1f ms, ratio %.2f, rows %d\n", s, f, s / f, rows);
    std::printf("ratio of the rounds: 10th percentile %.2f, median %.2f, 90th percentile %.2f\n",
                percentile(0.1), percentile(0.5), percentile(0.9));
    std::printf("CPU time, median: search %.1f ms (main thread %.1f ms), fetches alone %.1f ms (main thread "
                "%.1f ms)\n",
                median(searchCpu), median(searchMainCpu), median(fetchCpu), median(fetchMainCpu));
    return 0;
}
