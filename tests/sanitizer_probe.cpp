// A program with one deliberate fault per argument, run by the sanitizer
// build's tests to show that each fault is caught and stops the process
// ("survived" is printed only when it was not).
#include <climits>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (std::strcmp(argv[1], "freed") == 0) {
    char* volatile block = new char[8];
    delete[] block;
    std::printf("%d\n", block[argc]);
  } else if (std::strcmp(argv[1], "overflow") == 0) {
    volatile int big = INT_MAX;
    std::printf("%d\n", big + argc);
  }
  std::printf("survived\n");
  return 0;
}
