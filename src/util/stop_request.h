// The process has been asked to end (SIGTERM or SIGINT while serving). Long work that holds the
// workspace (an import) checks it between steps and gives up, leaving everything as it was, so
// that the end is not kept waiting.
#pragma once

namespace quirlo {

void request_process_stop();
bool process_stop_requested();
// For tests, which ask for a stop and go on.
void clear_process_stop();

}  // namespace quirlo
