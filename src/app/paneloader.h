#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace tnk {

class Browser;

// Makes a visible pane; the caller owns it.
using PaneFactory = std::function<std::unique_ptr<Browser>()>;

// The file name of the panes' module, which is built next to the program.
QString paneModuleFileName();

// Where the program in `programFolder` finds the module: lib/tunoka/ beside that folder once
// installed (bin/ and lib/tunoka/ under one prefix), else the folder itself, as in the build tree.
QString paneModulePath(const QString& programFolder);

// Loads the panes' module from `path` (kept loaded until the program ends). An empty factory,
// with `error` saying why, when the module cannot be loaded or lacks its entry point.
PaneFactory loadPaneModule(const QString& path, QString& error);

} // namespace tnk
