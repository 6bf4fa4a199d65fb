// bench_measure: runs one program on one input and reports its wall time and
// peak resident memory.
//
//   bench_measure --stdin FILE PROGRAM [ARGS...]   PROGRAM < FILE
//   bench_measure --pipe FILE PROGRAM [ARGS...]    cat FILE | PROGRAM
//
// Prints "SECONDS MAXRSS_KIB STATUS" on the first line, then what the program
// wrote to standard output. STATUS is the exit code, or 128 + the signal.
// The time covers the whole pipeline, from the first fork to the last exit.
//
// The runs are forked from this small process rather than from the Python
// driver: at exec, Linux keeps the peak RSS of the image being replaced in
// the child's rusage, so a child of Python would report Python's memory.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "bench_measure: %s: %s\n", what, std::strerror(errno));
  std::exit(125);
}

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Forks a child with `in` and `out` as its standard input and output; every
// other descriptor opened here is close-on-exec.
pid_t spawn(char* const* argv, int in, int out) {
  const pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
    execvp(argv[0], argv);
    std::fprintf(stderr, "bench_measure: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  return pid;
}

int status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

int usage() {
  std::fputs("usage: bench_measure --stdin|--pipe FILE PROGRAM [ARGS...]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const bool piped = std::strcmp(argv[1], "--pipe") == 0;
  if (!piped && std::strcmp(argv[1], "--stdin") != 0) return usage();
  char* const file = argv[2];
  char* const* program = argv + 3;

  // The program's output goes to memory, read back once it is done.
  const int out = memfd_create("bench_measure", MFD_CLOEXEC);
  if (out < 0) die("memfd_create");

  double start = 0;
  pid_t cat_pid = -1;
  pid_t pid = -1;
  if (piped) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) < 0) die("pipe2");
    const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_in < 0) die("/dev/null");
    char cat_name[] = "cat";
    char* cat_argv[] = {cat_name, file, nullptr};
    start = now();
    cat_pid = spawn(cat_argv, null_in, pipe_fds[1]);
    pid = spawn(program, pipe_fds[0], out);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    close(null_in);
  } else {
    const int in = open(file, O_RDONLY | O_CLOEXEC);
    if (in < 0) die(file);
    start = now();
    pid = spawn(program, in, out);
    close(in);
  }

  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) < 0) die("wait4");
  if (cat_pid >= 0) {
    int cat_status = 0;
    if (waitpid(cat_pid, &cat_status, 0) < 0) die("waitpid");
    // A program that stops reading early may leave cat with SIGPIPE.
    const bool cat_ok = (WIFEXITED(cat_status) && WEXITSTATUS(cat_status) == 0) ||
                        (WIFSIGNALED(cat_status) && WTERMSIG(cat_status) == SIGPIPE);
    if (!cat_ok) {
      std::fprintf(stderr, "bench_measure: cat %s failed\n", file);
      return 125;
    }
  }
  const double seconds = now() - start;

  std::printf("%.9f %ld %d\n", seconds, ru.ru_maxrss, status_of(status));
  std::fflush(stdout);
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = pread(out, buffer, sizeof buffer, offset);
    if (got <= 0) break;
    offset += got;
    if (fwrite(buffer, 1, static_cast<std::size_t>(got), stdout) != static_cast<std::size_t>(got))
      break;
  }
  return 0;
}
