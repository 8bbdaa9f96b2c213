/*
 * Opens a file in the desktop's default application for its type, without waiting.
 */
#include "texteditor.h"

#include <QDesktopServices>
#include <QUrl>

namespace tnk {

void DesktopTextEditor::open(const QString& path)
{
    // fromLocalFile treats every character as part of the path, so "#" or "?" in a name stays in
    // it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace tnk
