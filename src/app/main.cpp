#include <malloc.h>

#include <string>
#include <vector>

#include "app/app_main.h"

int main(int argc, char** argv) {
  // glibc's allocator raises its trim and mmap thresholds after each large block it frees, up to
  // tens of megabytes per thread arena, which an idle process then keeps. A fixed threshold (the
  // allocator's own starting value) keeps large blocks mapped on their own and free arena tops
  // returned.
  ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  return quirlo::app_main(std::vector<std::string>(argv + 1, argv + argc));
}
