// The program's entry: options, launch files, single instance, then the chosen transport.
#pragma once

#include <string>
#include <vector>

namespace quirlo {

// `arguments` excludes the program path. Returns the exit status of a launch that ends early
// (options, a hand-over to the running instance); a launch that runs the application ends the
// process itself.
int app_main(const std::vector<std::string>& arguments);

}  // namespace quirlo
