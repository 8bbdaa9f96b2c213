#pragma once

#include <QString>
#include <vector>

namespace tnk {

// A text that only grows, and the question whether a word occurs in it. Searching the whole
// text for every new word costs the text's length each time; the filter remembers every run of
// eight characters the text holds (as bits of a hash), and a word with a run the text does not
// hold cannot occur in it. Only the words that pass are searched for in full, so the answer is
// exactly the text's own `contains`.
class SubstringFilter
{
public:
    SubstringFilter();

    const QString& text() const { return m_text; }
    void append(const QString& piece);
    bool contains(const QString& word) const;

private:
    static constexpr qsizetype Run = 8;

    quint64 hashAt(const QChar* run) const;
    void set(quint64 hash) { m_bits[hash >> 6] |= quint64(1) << (hash & 63); }
    bool isSet(quint64 hash) const { return m_bits[hash >> 6] & (quint64(1) << (hash & 63)); }
    void setRunsFrom(qsizetype at);

    QString m_text;
    // Four bits or more for each run: at most about a fifth of them set, so a word with a few runs
    // the text does not hold seldom passes by chance, and the bits of a long text stay in the cache.
    // Grown with the text.
    unsigned m_hashBits = 15;
    std::vector<quint64> m_bits;
};

} // namespace tnk
