// The command line that runs the built program: MAXAREA_BINARY itself, or,
// in a cross build, the binary under the emulator (MAXAREA_EMULATOR, its
// words as string literals), so that no binfmt_misc registration is needed.
#pragma once

#include <vector>

namespace maxarea::test {

// True when the program runs under an emulator (qemu-user).
inline constexpr bool kEmulated =
#ifdef MAXAREA_EMULATOR
    true;
#else
    false;
#endif

// The argument vector for execv or posix_spawn, ending in a null pointer;
// its first word is the file to run.
inline std::vector<char*> program_command() {
  static const char* const kWords[] = {
#ifdef MAXAREA_EMULATOR
      MAXAREA_EMULATOR,
#endif
      MAXAREA_BINARY};
  std::vector<char*> argv;
  // exec takes char* for historical reasons and writes nothing through it.
  for (const char* word : kWords) argv.push_back(const_cast<char*>(word));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace maxarea::test
