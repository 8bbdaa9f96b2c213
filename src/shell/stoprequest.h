#pragma once

namespace tnk {

// The request that a running search or link verification stop. The search button's second
// press and keys in the status box or the list ask for it; the search, its page walk, the link
// checks and the header probe test it at their check points. A search clears it as it starts
// and asks for it again as it ends, so outside a search it normally stands.
class StopRequest
{
public:
    void request() { m_requested = true; }
    void clear() { m_requested = false; }
    bool requested() const { return m_requested; }

private:
    bool m_requested = false;
};

} // namespace tnk
