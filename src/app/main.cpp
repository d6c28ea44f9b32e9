/*
 * Hands the arguments, without the program path, to app_main and returns its result as the exit
 * code.
 */
#include <string>
#include <vector>

#include "app/app_main.h"

int main(int argc, char** argv) {
  return quirlo::app_main(std::vector<std::string>(argv + 1, argv + argc));
}
