#pragma once

// The desktop session asks a program to quit with SIGTERM (at log-out) and a terminal with
// SIGINT or SIGHUP. Each becomes a call on the main thread, so quitting by signal stops the
// analysis helper like "Quit Quibo" does instead of leaving it behind.

#include <functional>

class QObject;

namespace quibo::TerminationSignals {

// Calls `quit` on `context`'s thread for each of those signals from now on. Once per process.
void install(QObject* context, std::function<void()> quit);

}  // namespace quibo::TerminationSignals
