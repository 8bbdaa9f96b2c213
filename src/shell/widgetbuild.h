#pragma once

#include "shell/mainform.h"

#include <QPushButton>
#include <QString>
#include <QWidget>

// Small builders for windows laid out in the designed twips.
namespace tnk::build {

// A child widget with the object name the rest of the client knows it by.
template <typename W> W* make(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// Places a widget from its designed left, top, width and height in twips.
inline void place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

inline QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QString& tip = {})
{
    auto* b = make<QPushButton>(parent, name);
    b->setText(caption);
    b->setToolTip(tip);
    return b;
}

} // namespace tnk::build
