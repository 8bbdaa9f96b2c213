#pragma once

namespace tnk {

class Browser;

// The client's wait points for pages. Both hand control to the event loop, so any other handler
// (a timer tick, a second button press, a navigation event) may run inside them; code that calls
// them must stay consistent when that happens.

// Returns when the browser's ReadyState is 4. A load that the browser's own queued calls complete
// (a page already in) ends without a round of the event loop. Otherwise, between reads it waits
// for events, but never longer than a few milliseconds without reading the state again. There is
// no time limit: every load ends in 4. It also returns when the browser is destroyed meanwhile,
// and once abandonWaits() has been called (the program is ending).
void waitForReady(Browser& browser);

// Processes the events that are pending, once, without waiting for more.
void yieldOnce();

// yieldOnce() when the last event processing by this function is more than 2 ms ago. A loop
// over thousands of items stays responsive without paying a round of the event loop for each.
void yieldAtIntervals();

// Called when the program ends: every running and later waitForReady returns at once, so the
// handlers waiting in nested event processing unwind and the main loop can finish.
void abandonWaits();
bool waitsAbandoned();

} // namespace tnk
