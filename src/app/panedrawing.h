#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <utility>
#include <vector>

namespace tnk {

// How the panes' pictures reach the window.
//
// When the web engine is told to use no GPU (--disable-gpu), it draws every page in software into
// memory. Handing those pictures to the window through OpenGL then only costs: it loads the system's
// OpenGL stack into the program (with a software driver, the driver and its compiler: about 45 MB
// of the program's memory). Qt Quick's software renderer, which the panes' views are drawn by, paints
// the same pictures without OpenGL, and Qt's X11 platform then loads no OpenGL at all.
struct PaneDrawing
{
    bool openGL = true; // whether the panes draw through an OpenGL context shared with the engine
    std::vector<std::pair<QByteArray, QByteArray>> environment; // to set before the application object
};

// The drawing for a program started with `environment`. A choice the user made in the environment
// (QT_QUICK_BACKEND, QT_XCB_GL_INTEGRATION) is kept.
PaneDrawing planPaneDrawing(const QProcessEnvironment& environment);

// Plans the drawing for this process's environment and sets what it needs; call before the
// application object exists. True when the panes draw through OpenGL.
bool preparePaneDrawing();

} // namespace tnk
