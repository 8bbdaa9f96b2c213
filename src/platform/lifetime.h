#pragma once

namespace tnk {

// Ending the program. Where the client "ends at once", logic calls endProgram and returns;
// tests record the call instead of leaving the process.
class Lifetime
{
public:
    virtual ~Lifetime() = default;
    virtual void endProgram() = 0;
    virtual bool ending() const = 0;
};

// Closes every window and leaves the event loop (nested waits included).
class AppLifetime : public Lifetime
{
public:
    void endProgram() override;
    bool ending() const override { return m_ending; }

private:
    bool m_ending = false;
};

} // namespace tnk
