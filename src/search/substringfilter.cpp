#include "substringfilter.h"

#include <cstring>

namespace tnk {

SubstringFilter::SubstringFilter() : m_bits(std::size_t(1) << (m_hashBits - 6)) {}

quint64 SubstringFilter::hashAt(const QChar* run) const
{
    // The run's sixteen bytes as two words, each multiplied on its own: the products do not wait
    // for each other, where a character-by-character hash is a chain of eight multiplications.
    static_assert(Run * sizeof(QChar) == 2 * sizeof(quint64));
    quint64 low = 0;
    quint64 high = 0;
    std::memcpy(&low, run, sizeof low);
    std::memcpy(&high, run + Run / 2, sizeof high);
    return (low * 0x9E3779B97F4A7C15ULL ^ high * 0xC2B2AE3D27D4EB4FULL) >> (64 - m_hashBits);
}

void SubstringFilter::setRunsFrom(qsizetype at)
{
    for (; at + Run <= m_text.size(); ++at)
        set(hashAt(m_text.constData() + at));
}

void SubstringFilter::append(const QString& piece)
{
    const qsizetype from = std::max<qsizetype>(0, m_text.size() - (Run - 1));
    m_text += piece;
    if ((quint64(m_text.size()) << 2) > (quint64(1) << m_hashBits)) {
        while ((quint64(m_text.size()) << 2) > (quint64(1) << m_hashBits))
            m_hashBits += 2;
        m_bits.assign(std::size_t(1) << (m_hashBits - 6), 0);
        setRunsFrom(0);
        return;
    }
    setRunsFrom(from);
}

bool SubstringFilter::contains(const QString& word) const
{
    // From the end: links share their beginnings, and differ towards their ends.
    for (qsizetype at = word.size() - Run; at >= 0; --at) {
        if (!isSet(hashAt(word.constData() + at)))
            return false;
    }
    return m_text.contains(word);
}

} // namespace tnk
