#pragma once

// SIGTERM and SIGINT (a shut-down, Ctrl+C in a terminal) end the event loop like a normal quit,
// so the code after QCoreApplication::exec() closes the stores cleanly. The handler only writes
// one byte to a pipe; the quit itself runs on the event loop. Does nothing on Windows.
namespace TerminationSignals {

// Installs the handlers once; later calls change nothing.
void quitOnTermination();

} // namespace TerminationSignals
