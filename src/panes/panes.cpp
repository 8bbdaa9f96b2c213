// The visible panes as a module of their own. The program loads it while its splash counts, so
// that the web engine's libraries are mapped and relocated then rather than before main(). The
// browser interface it builds on is the program's own (the program exports its symbols).
#include "panes/pagebrowser.h"

extern "C" Q_DECL_EXPORT tnk::Browser* tunokaCreatePane()
{
    return new tnk::PageBrowser;
}
