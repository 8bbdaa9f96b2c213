// What an instance keeps of its collection searches, alone: bounded by bytes with the least
// recently used key going first, never replaced by an older version of the collection, and
// forgotten only as the entry a reader found stale.

#include "service/storage/searchcache.h"

#include <QtTest>

using namespace tnk::service;

namespace {

std::shared_ptr<const SearchCache::Entry> entryOf(long long version, size_t ids)
{
    auto entry = std::make_shared<SearchCache::Entry>();
    entry->version = version;
    for (size_t i = ids; i > 0; --i)
        entry->ids.push_back(static_cast<long long>(i));
    return entry;
}

} // namespace

class TestServiceSearchCache : public QObject
{
    Q_OBJECT

private slots:
    void leastRecentlyUsedGoesFirst();
    void olderVersionsNeverReplaceNewer();
    void forgetsOnlyTheStaleEntry();
    void nothingKeptWithoutBudget();
};

void TestServiceSearchCache::leastRecentlyUsedGoesFirst()
{
    // Room for about three entries of 100 ids.
    SearchCache cache(3 * (100 * sizeof(long long) + 200), 1000);
    cache.store("a", entryOf(1, 100));
    cache.store("b", entryOf(1, 100));
    cache.store("c", entryOf(1, 100));
    QVERIFY(cache.find("a")); // now b is the least recently used
    cache.store("d", entryOf(1, 100));
    QVERIFY(!cache.find("b"));
    QVERIFY(cache.find("a") && cache.find("c") && cache.find("d"));
    QVERIFY(cache.bytesUsed() <= 3 * (100 * sizeof(long long) + 200));

    // An entry larger than the whole budget is not kept, and takes nothing else with it.
    cache.store("huge", entryOf(1, 1000));
    QVERIFY(!cache.find("huge"));
    QVERIFY(cache.find("a") && cache.find("c") && cache.find("d"));

    // Replacing a key's entry gives its bytes back.
    const size_t before = cache.bytesUsed();
    cache.store("a", entryOf(2, 10));
    QCOMPARE(cache.bytesUsed(), before - 90 * sizeof(long long));
}

void TestServiceSearchCache::olderVersionsNeverReplaceNewer()
{
    SearchCache cache(1 << 20, 1000);
    cache.store("k", entryOf(5, 3));
    cache.store("k", entryOf(4, 7)); // read before the change that made version 5
    QCOMPARE(cache.find("k")->version, 5);
    cache.store("k", entryOf(6, 2));
    QCOMPARE(cache.find("k")->version, 6);
    QCOMPARE(cache.find("k")->ids, (std::vector<long long>{2, 1}));
}

void TestServiceSearchCache::forgetsOnlyTheStaleEntry()
{
    SearchCache cache(1 << 20, 1000);
    cache.store("k", entryOf(1, 3));
    const auto stale = cache.find("k");
    cache.store("k", entryOf(2, 3)); // another reader refreshed it meanwhile
    cache.forget("k", stale.get());
    QVERIFY(cache.find("k"));
    QCOMPARE(cache.find("k")->version, 2);
    cache.forget("k", cache.find("k").get());
    QVERIFY(!cache.find("k"));
    QCOMPARE(cache.bytesUsed(), size_t(0));
    QCOMPARE(stale->ids.size(), size_t(3)); // a reader's entry outlives its forgetting
}

void TestServiceSearchCache::nothingKeptWithoutBudget()
{
    SearchCache cache(0, 1000);
    QVERIFY(!cache.enabled());
    cache.store("k", entryOf(1, 1));
    QVERIFY(!cache.find("k"));
}

QTEST_GUILESS_MAIN(TestServiceSearchCache)
#include "tst_service_searchcache.moc"
