// Stand-ins for pthread_create(3) and mmap(2) in a ThreadHooks: threads made
// until a chosen number have been, then refused (EAGAIN), or no stacks at
// all (ENOMEM); and how many threads were asked for. The hooks are plain
// functions, so the counts are the process's: one test at a time.
#pragma once

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>

#include "file_pass/worker_threads.hpp"

namespace maxarea::fixtures {

class ThreadLimit {
 public:
  // Hooks that make `threads` threads, then refuse.
  static ThreadHooks allow(int threads) {
    left() = threads;
    asked() = 0;
    return {&create, ::mmap};
  }
  // Hooks that make every thread asked for, and count them.
  static ThreadHooks counting() { return allow(INT_MAX); }
  // Hooks whose map of the stacks fails.
  static ThreadHooks no_stacks() {
    ThreadHooks hooks = allow(INT_MAX);
    hooks.map = [](void*, std::size_t, int, int, int, off_t) -> void* {
      errno = ENOMEM;
      return MAP_FAILED;
    };
    return hooks;
  }
  // The threads asked for since the hooks were made.
  static int threads_asked() { return asked(); }

 private:
  static std::atomic<int>& left() {
    static std::atomic<int> count = 0;
    return count;
  }
  static std::atomic<int>& asked() {
    static std::atomic<int> count = 0;
    return count;
  }
  static int create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                    void* arg) {
    ++asked();
    if (left().fetch_sub(1) <= 0) return EAGAIN;
    return ::pthread_create(thread, attr, start, arg);
  }
};

}  // namespace maxarea::fixtures
