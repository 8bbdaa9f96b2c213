/*
 * Sets the system clipboard's text through Qt, emptying the clipboard first.
 */
#include "clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tnk {

void SystemClipboard::setText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace tnk
