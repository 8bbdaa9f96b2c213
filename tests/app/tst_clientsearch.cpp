// The whole client against the real companion service and its engine: a search typed into the
// keyword box lists numbered rows, pages continue the numbering, and the history list is written
// in GBK with CR LF.
#include "app/client.h"
#include "platform/gbktext.h"
#include "browser/browserwait.h"
#include "support/formharness.h"
#include "support/testservice.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

class TestClientSearch : public QObject
{
    Q_OBJECT
private slots:
    void enterInTheKeywordBoxSearchesTheDemoLibrary();
    void secondPageContinuesTheNumbering();
};

void TestClientSearch::enterInTheKeywordBoxSearchesTheDemoLibrary()
{
    TestService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    QTemporaryDir data;
    FormHarness h(service.serviceBase());
    QVERIFY(h.form->load());
    RecordingTextEditor editor;
    FakeClock clock;
    Client client(*h.form, {editor, clock, data.path()});
    MainForm& f = *h.form;
    f.show();

    QCOMPARE(f.txtSN->currentText(), u"林夏"_s); // the service's default singer
    // Pressing Return in the keyword box's line edit starts the search here; no button is clicked
    // and no search function is called directly.
    QTest::keyClick(f.txtSN->lineEdit(), Qt::Key_Return);

    QVERIFY2(client.songs.count() >= 3, qPrintable(QString::number(client.songs.count())));
    // Each title has a row number, then a size ending in M or k (or 未知), one of four types and the
    // fixed mark 未验, then the title after a dot. For example, "12[3.5M,mp3,未验].林夏" captures 12 as
    // group 1.
    const QRegularExpression form(uR"(^(\d+)\[([0-9.]+[Mk]|未知),(mp3|wma|asf|rm),未验\]\.(.+)$)"_s);
    for (int row = 0; row < client.songs.count(); ++row) {
        const auto match = form.match(client.songs.title(row));
        QVERIFY2(match.hasMatch(), qPrintable(client.songs.title(row)));
        // The numbering starts at 1, so row 0 must read 1, row 1 must read 2, and so on without
        // gaps.
        QCOMPARE(match.captured(1).toInt(), row + 1);
        QVERIFY(client.songs.url(row).startsWith(u"http://127.0.0.1:%1/media/"_s.arg(service.port())));
    }
    QVERIFY(client.songs.title(0).endsWith(u"].林夏"_s)); // the first row shows the keyword box's text
    QCOMPARE(client.songs.colour(), int(SongList::Red));
    QCOMPARE(client.songs.selected(), 0);
    QCOMPARE(f.cmdGO->text(), u"搜"_s);
    QCOMPARE(f.txtSN->itemText(0), u"林夏"_s);

    // The history list holds the same rows, GBK with CR LF.
    client.lists.waitForSaves();
    QFile history(client.lists.historyFile());
    QVERIFY(history.open(QIODevice::ReadOnly));
    const QByteArray bytes = history.readAll();
    QVERIFY(bytes.endsWith("\r\n"));
    QStringList lines = fromGbkFileBytes(bytes).split(u"\r\n"_s);
    // Every line ends in CR LF, so the split leaves one empty piece after the last line. With 3
    // rows the split gives 4 pieces, and this drops the fourth.
    lines.removeLast();
    QCOMPARE(lines.size(), client.songs.count());
    for (int row = 0; row < client.songs.count(); ++row)
        QCOMPARE(lines.at(row), client.songs.title(row) + u"=="_s + client.songs.url(row));
    // This checks the raw bytes rather than the decoded text, so the singer's name must be stored
    // in GBK. Its UTF-8 bytes differ and would not match.
    QVERIFY(bytes.contains(toGbkFileBytes(u"林夏"_s)));
}

void TestClientSearch::secondPageContinuesTheNumbering()
{
    // A library with 35 songs of one singer: page 1 holds 30 of them, page 2 the rest.
    QTemporaryDir library;
    const QString source =
        QString::fromLocal8Bit(qgetenv("TUNOKA_SOURCE_DIR")) + u"/data/demo-library/周小岚/月光河.mp3"_s;
    // All 35 files are copies of one track with zero-padded names, "track 01.mp3" to "track
    // 35.mp3". Distinct URLs can therefore only come from distinct file names, not from distinct
    // content.
    for (int i = 1; i <= 35; ++i)
        QVERIFY(QFile::copy(source, library.filePath(u"track %1.mp3"_s.arg(i, 2, 10, QLatin1Char('0')))));
    TestService service;
    QVERIFY2(service.start({u"--library"_s, library.path()}), qPrintable(service.errorString()));
    QTemporaryDir data;
    FormHarness h(service.serviceBase());
    QVERIFY(h.form->load());
    RecordingTextEditor editor;
    FakeClock clock;
    Client client(*h.form, {editor, clock, data.path()});
    MainForm& f = *h.form;

    f.txtSN->setCurrentText(u"周小岚"_s);
    f.txtPgNum->setText(u"2"_s);
    // The handler is called directly rather than through a simulated click.
    client.search.cmdGO_MouseDown(1);
    QCOMPARE(client.songs.count(), 35);
    for (int row = 0; row < 35; ++row)
        QVERIFY2(client.songs.title(row).startsWith(QString::number(row + 1) + u'['),
                 qPrintable(client.songs.title(row)));
    // After this search the page box reads 1, even though 2 was typed in before it.
    QCOMPARE(f.txtPgNum->text(), u"1"_s);
    QStringList urls;
    for (int row = 0; row < 35; ++row)
        urls << client.songs.url(row);
    // If any two rows shared a URL, fewer than 35 would remain after this.
    urls.removeDuplicates();
    QCOMPARE(urls.size(), 35);
}

int main(int argc, char** argv)
{
    // The test needs a full QApplication because the first test shows the form and sends key
    // events to it.
    QApplication app(argc, argv);
    TestClientSearch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clientsearch.moc"
