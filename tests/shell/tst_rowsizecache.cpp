// List rows measured once each, whatever the number of layouts, with the sizes Qt itself gives.
#include "shell/rowsizecache.h"

#include <QListWidget>
#include <QProxyStyle>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;

namespace {

// Counts the measurements of list rows.
class CountingStyle : public QProxyStyle
{
public:
    mutable int rowsMeasured = 0;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_ItemViewItem)
            ++rowsMeasured;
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
    // Without the cache every layout measures every row: 30 + 60 + ... + 600 = 6,300.
    QCOMPARE(style.rowsMeasured, 600);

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

QTEST_MAIN(TestRowSizeCache)
#include "tst_rowsizecache.moc"
