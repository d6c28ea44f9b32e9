#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("quirlo 0.8.32\n");
      return 0;
    }
  }
  std::printf("usage: quirlo [--serve[=PORT]] [--base-dir=DIR] [--help] [--version] [FILE ...]\n");
  return 0;
}
