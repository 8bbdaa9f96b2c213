#include "substringfilter.h"

namespace tnk {

SubstringFilter::SubstringFilter() : m_bits(std::size_t(1) << (m_hashBits - 6)) {}

quint64 SubstringFilter::hashAt(const QChar* run) const
{
    quint64 h = 0;
    for (qsizetype k = 0; k < Run; ++k)
        h = (h ^ run[k].unicode()) * 0x100000001B3ULL;
    return h >> (64 - m_hashBits);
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
    if ((quint64(m_text.size()) << 4) > (quint64(1) << m_hashBits)) {
        while ((quint64(m_text.size()) << 4) > (quint64(1) << m_hashBits))
            m_hashBits += 2;
        m_bits.assign(std::size_t(1) << (m_hashBits - 6), 0);
        setRunsFrom(0);
        return;
    }
    setRunsFrom(from);
}

bool SubstringFilter::contains(const QString& word) const
{
    for (qsizetype at = 0; at + Run <= word.size(); ++at) {
        if (!isSet(hashAt(word.constData() + at)))
            return false;
    }
    return m_text.contains(word);
}

} // namespace tnk
