#pragma once

#include <QString>

namespace tnk {

// The system clipboard: emptied, then given a text.
class Clipboard
{
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
};

class SystemClipboard : public Clipboard
{
public:
    void setText(const QString& text) override;
};

} // namespace tnk
