// vireo: the command-line face of the plug-in's compressed-file object.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vireo 0.1.0\n");
    return 0;
  }
  std::fprintf(stderr, "usage: vireo --version\n");
  return 2;
}
