#pragma once

namespace tnk {

// Names the program for the platform (settings, the task bar's grouping). It sets no display
// name: the platform would add one to every window title, and the caption is the client's own
// text alone.
void nameApplication();

} // namespace tnk
