#pragma once

#include <chrono>
#include <functional>

// The soak drives the client core from plain loops; these turn the event loop in between. Each
// call also runs the deletions that were deferred to the event loop, as the program's own loop
// would, so that memory figures see what the program would hold.

void RunEventsFor(std::chrono::milliseconds span);

// Turns the event loop until done() holds or cap has passed; true when done() held.
bool RunEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds cap);

// The deletions that objects handed to the event loop on their way out.
void RunDeferredDeletions();
