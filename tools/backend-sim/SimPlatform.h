#pragma once

// What the simulator needs of the system beyond its HTTP server
// (SimPlatformUnix.cpp, SimPlatformWindows.cpp).
namespace pxn::sim {

// A client that goes away while an answer is written must not end the process.
void ignoreBrokenPipes();

// httplib does not hand its socket to a handler, so the accepted connection
// is found among the process's sockets by its two ports and shut down: the
// client sees the connection end without a byte of answer.
bool dropConnection(int localPort, int remotePort);

// Before any thread starts: the stop request (Ctrl+C, SIGTERM) is left to
// waitForStop.
void prepareStopWait();
// Returns once the process is asked to stop, or, with stdinClose, once its
// standard input closes.
void waitForStop(bool stdinClose);

} // namespace pxn::sim
