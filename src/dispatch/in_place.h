// Where a transport's thread runs the calls it hands over. The desktop's main thread must never
// wait for a read; a served request's own thread waits for its answer anyway, and handing the
// call to the pool and its answer back cost two wake-ups, each a wait for a core on a busy
// machine (a page open sent into a long read took twice its time alone at load 15).
#pragma once

#include <string_view>

namespace quirlo {

// Whether the catalogue runs `command` beside the transport's main thread (an asynchronous one),
// so that a transport need not queue it behind that thread's work. False for an unknown name.
bool runs_beside_main(std::string_view command);

// While one lives on a thread, an asynchronous command invoked there runs on that thread before
// invoke returns, instead of as a job on the pool.
class AsyncCallsInPlace {
 public:
  AsyncCallsInPlace();
  ~AsyncCallsInPlace();
  AsyncCallsInPlace(const AsyncCallsInPlace&) = delete;
  AsyncCallsInPlace& operator=(const AsyncCallsInPlace&) = delete;

  static bool on_this_thread();

 private:
  bool outer_;
};

}  // namespace quirlo
