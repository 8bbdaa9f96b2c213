// List rows measured once each, whatever the number of layouts, with the sizes Qt itself gives.
#include "shell/rowsizecache.h"

#include <QListWidget>
#include <QProxyStyle>
#include <QThread>
#include <QtTest>
#include <atomic>

using namespace Qt::StringLiterals;
using namespace tnk;

namespace {

// Counts the measurements of list rows, and those made on the interface thread.
class CountingStyle : public QProxyStyle
{
public:
    mutable std::atomic<int> rowsMeasured = 0;
    mutable std::atomic<int> rowsMeasuredHere = 0;
    std::atomic<int> workerDelayMs = 0; // each row measured off the interface thread takes this long
    int extraHeight = 0;                // added to every row's size

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_ItemViewItem) {
            ++rowsMeasured;
            if (QThread::currentThread() == thread())
                ++rowsMeasuredHere;
            else
                QThread::msleep(workerDelayMs);
            return QProxyStyle::sizeFromContents(type, option, size, widget) + QSize(0, extraHeight);
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
};

void addPage(QListWidget& list, int page)
{
    for (int i = 1; i <= 30; ++i)
        list.addItem(u"%1.周小岚 - 月光河 %2"_s.arg(page * 30 + i).arg(QString(i % 7, u'x')));
}

} // namespace

class TestRowSizeCache : public QObject
{
    Q_OBJECT
private slots:
    void rowsAreMeasuredOnceAcrossLayouts();
    void sizesAreQtsOwnAndFollowTheFont();
    void sizesFollowTheRowsAsTheyChange();
    void rowsMeasuredAheadAreNotMeasuredAgain();
    void textsBeingMeasuredAreNotMeasuredTwiceNorKeptForAnotherStyle();
};

void TestRowSizeCache::rowsAreMeasuredOnceAcrossLayouts()
{
    QListWidget list;
    CountingStyle style;
    list.setStyle(&style);
    new RowSizeCache(list);
    list.resize(280, 240);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    // A search: a page of rows at a time, each followed by a layout of the whole list.
    for (int page = 0; page < 20; ++page) {
        addPage(list, page);
        list.doItemsLayout();
    }
    QCOMPARE(list.count(), 600);
    // Without the cache every layout measures every row: 30 + 60 + ... + 600 = 6,300. The one
    // more is the first row measured again as a worker would, without the widget.
    QCOMPARE(style.rowsMeasured, 601);

    // A cleared list starts afresh.
    list.clear();
    style.rowsMeasured = 0;
    addPage(list, 0);
    list.doItemsLayout();
    QCOMPARE(style.rowsMeasured, 30);
}

void TestRowSizeCache::sizesAreQtsOwnAndFollowTheFont()
{
    QListWidget cached;
    new RowSizeCache(cached);
    QListWidget plain;
    const QStringList texts = {u"1.短"_s, u"2.周小岚 - 月光河 (一首名字很长很长的歌) live"_s,
                               u"3.Two cities 双城"_s, QString()};
    for (QListWidget* list : {&cached, &plain}) {
        list->addItems(texts);
        list->addItem(texts.at(1)); // a text seen before
    }
    for (const int pointSize : {9, 20}) {
        QFont font = plain.font();
        font.setPointSize(pointSize);
        for (QListWidget* list : {&cached, &plain})
            list->setFont(font);
        for (int row = 0; row < plain.count(); ++row)
            QCOMPARE(cached.sizeHintForIndex(cached.model()->index(row, 0)),
                     plain.sizeHintForIndex(plain.model()->index(row, 0)));
    }
}

void TestRowSizeCache::sizesFollowTheRowsAsTheyChange()
{
    QListWidget cached;
    new RowSizeCache(cached);
    QListWidget plain;
    const QString longText = u"9.周小岚 - 月光河 (一首名字很长很长很长的歌) live at the river"_s;
    // Each change is made to both lists after every row of the cached one has its size kept.
    const std::vector<std::pair<const char*, std::function<void(QListWidget&)>>> changes = {
        {"rows appended",
         [](QListWidget& l) {
             l.addItems({u"1.短"_s, u"2.Two cities 双城"_s, u"3.三"_s});
         }},
        {"a long row put in the middle",
         [&](QListWidget& l) {
             l.insertItem(1, longText);
         }},
        {"the first row taken out",
         [](QListWidget& l) {
             delete l.takeItem(0);
         }},
        {"a row's text changed",
         [&](QListWidget& l) {
             l.item(2)->setText(longText + u" (重)"_s);
         }},
        {"rows sorted",
         [](QListWidget& l) {
             l.sortItems(Qt::DescendingOrder);
         }},
        {"a row given a font of its own",
         [](QListWidget& l) {
             QFont big = l.font();
             big.setPointSize(24);
             l.item(0)->setFont(big);
         }},
        {"the list cleared and filled",
         [](QListWidget& l) {
             l.clear();
             l.addItems({u"1.新"_s, u"2.很长很长很长很长很长很长的新歌名"_s});
         }},
    };
    for (const auto& [what, change] : changes) {
        for (int row = 0; row < cached.count(); ++row)
            cached.sizeHintForIndex(cached.model()->index(row, 0));
        change(cached);
        change(plain);
        QCOMPARE(cached.count(), plain.count());
        for (int row = 0; row < plain.count(); ++row) {
            QVERIFY2(cached.sizeHintForIndex(cached.model()->index(row, 0)) ==
                         plain.sizeHintForIndex(plain.model()->index(row, 0)),
                     what);
        }
    }
}

void TestRowSizeCache::rowsMeasuredAheadAreNotMeasuredAgain()
{
    QListWidget cached;
    CountingStyle style;
    cached.setStyle(&style);
    auto* sizes = new RowSizeCache(cached);
    QListWidget plain;
    plain.setStyle(&style);
    const QStringList texts = {u"2[3.5M,mp3,未验].月光河"_s, u"3[未知,rm,未验].Two cities 双城"_s,
                               u"4[12M,wma,未验].一首名字很长很长很长很长很长的歌 (live at the river)"_s,
                               u"5[1M,mp3,未验]."_s};

    // Before the list has measured a row, nothing is measured ahead, and the caller is told.
    QVERIFY(!sizes->measureAhead(texts));
    sizes->waitForMeasuring();
    QCOMPARE(style.rowsMeasured, 0);

    for (QListWidget* list : {&cached, &plain})
        list->addItem(u"1[3.5M,mp3,未验].周小岚"_s);
    cached.sizeHintForIndex(cached.model()->index(0, 0));
    QVERIFY(sizes->measureAhead(texts));
    sizes->waitForMeasuring();
    const int measuredHere = style.rowsMeasuredHere;
    cached.addItems(texts);
    plain.addItems(texts);
    const auto sameSizes = [&] {
        for (int row = 0; row < plain.count(); ++row) {
            if (cached.sizeHintForIndex(cached.model()->index(row, 0)) !=
                plain.sizeHintForIndex(plain.model()->index(row, 0)))
                return false;
        }
        return true;
    };
    QVERIFY(sameSizes());
    // The plain list measured its rows here; the cached one measured none of them again.
    QCOMPARE(style.rowsMeasuredHere - measuredHere, plain.count());

    // Sizes measured ahead in one font are never taken in another.
    const QStringList more = {u"6[2M,mp3,未验].双城"_s, u"7[9M,mp3,未验].很长很长很长很长的歌名"_s};
    sizes->measureAhead(more);
    sizes->waitForMeasuring();
    QFont font = plain.font();
    font.setPointSize(22);
    for (QListWidget* list : {&cached, &plain}) {
        list->setFont(font);
        list->addItems(more);
    }
    QVERIFY(sameSizes());
}

void TestRowSizeCache::textsBeingMeasuredAreNotMeasuredTwiceNorKeptForAnotherStyle()
{
    QListWidget list;
    CountingStyle style;
    list.setStyle(&style);
    auto* sizes = new RowSizeCache(list);
    list.addItem(u"1[3.5M,mp3,未验].周小岚"_s);
    list.sizeHintForIndex(list.model()->index(0, 0));
    const int before = style.rowsMeasured;
    const QStringList texts = {u"2[2M,mp3,未验].双城"_s, u"3[9M,mp3,未验].月光河"_s};
    style.workerDelayMs = 50;
    sizes->measureAhead(texts);
    sizes->measureAhead(texts); // while the first batch is still on the worker
    sizes->waitForMeasuring();
    QCOMPARE(style.rowsMeasured - before, texts.size());

    // Measured in another style, rows take that style's sizes.
    CountingStyle taller;
    taller.extraHeight = 7;
    list.setStyle(&taller);
    list.addItems(texts);
    QListWidget plain;
    plain.setStyle(&taller);
    plain.addItems(texts);
    for (int row = 0; row < texts.size(); ++row)
        QCOMPARE(list.sizeHintForIndex(list.model()->index(row + 1, 0)),
                 plain.sizeHintForIndex(plain.model()->index(row, 0)));
}

QTEST_MAIN(TestRowSizeCache)
#include "tst_rowsizecache.moc"
