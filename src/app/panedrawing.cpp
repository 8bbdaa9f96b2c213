/*
 * Plans from the environment how the panes draw. Only when the engine switches include disable-gpu
 * and the user set no Qt Quick backend does it pick software drawing. preparePaneDrawing writes
 * those variables into the process, which must happen before the application object exists.
 */
#include "panedrawing.h"

#include "engineswitches.h"

namespace tnk {

PaneDrawing planPaneDrawing(const QProcessEnvironment& environment)
{
    PaneDrawing drawing;
    const QString switches = environment.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    // "--disable-gpu-compositing" alone keeps OpenGL. A user's QT_QUICK_BACKEND keeps the default
    // plan untouched.
    if (!hasEngineSwitch(switches, u"disable-gpu") ||
        environment.contains(QStringLiteral("QT_QUICK_BACKEND")))
        return drawing;
    drawing.openGL = false;
    drawing.environment.emplace_back("QT_QUICK_BACKEND", "software");
    if (!environment.contains(QStringLiteral("QT_XCB_GL_INTEGRATION")))
        drawing.environment.emplace_back("QT_XCB_GL_INTEGRATION", "none");
    return drawing;
}

bool preparePaneDrawing()
{
    const PaneDrawing drawing = planPaneDrawing(QProcessEnvironment::systemEnvironment());
    for (const auto& [name, value] : drawing.environment)
        qputenv(name.constData(), value);
    return drawing.openGL;
}

} // namespace tnk
