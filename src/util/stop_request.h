// The process has been asked to end (SIGTERM or SIGINT while serving). Long work that holds the
// workspace (an import, a sync run, a knowledge-base fill) checks it between steps and gives up,
// leaving everything as it was or resumable, so that the end is not kept waiting.
#pragma once

namespace quirlo {

void request_process_stop();
bool process_stop_requested();
// For tests, which ask for a stop and go on.
void clear_process_stop();

// For tests of work cut short: while the file the environment variable names exists, waits,
// unless the process is asked to stop. Without the variable it returns at once.
void hold_while_test_file_exists(const char* variable);

}  // namespace quirlo
