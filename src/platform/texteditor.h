#pragma once

#include <QString>

namespace tnk {

// Shows a text file to the user in a text editor, without waiting for it.
class TextEditor
{
public:
    virtual ~TextEditor() = default;
    virtual void open(const QString& path) = 0;
};

// The desktop's default application for the file. List and lyric files (".tnk") are plain text,
// registered as such by the package, so they open in the user's text editor. No shell is involved:
// the path is handed over as a file URL.
class DesktopTextEditor : public TextEditor
{
public:
    void open(const QString& path) override;
};

} // namespace tnk
