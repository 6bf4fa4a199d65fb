// A group of threads that share one piece of work: the caller is worker 0,
// workers 1 to n - 1 run on threads of their own, and all of them have
// ended when run_workers returns, whatever any of them threw.
//
// A new thread starts on its creator's CPU, and the system may leave it
// there, sharing that CPU, for many milliseconds before it moves it to an
// idle one: so each is started on another allowed CPU than its creator's,
// and once running allows them all again, to be moved as the system sees fit.
// The stacks are the group's, one map for all, because a thread on a stack
// of the C library's gives the unused part of it back as it ends (madvise),
// or unmaps it, and on a virtual machine each of those stops every CPU of the
// process to flush its address translations.
#pragma once

#include <pthread.h>
#include <sys/mman.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace maxarea {

// How the group makes its threads and their stacks: pthread_create(3) and
// mmap(2), or stand-ins that fail, for the tests.
struct ThreadHooks {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  using Map = void* (*)(void*, std::size_t, int, int, int, off_t);
  Create create = ::pthread_create;
  Map map = ::mmap;
};

// Runs body(0) on the calling thread and body(1) to body(n - 1) on threads
// of their own; where the system refuses a thread or the stacks, the workers
// from there on never run, and the others share the work. Returns how many
// ran, once every thread has been joined.
//
// When a body throws, `stop` is called on its thread, and must make the
// other bodies return soon (set a flag they look at, wake those that wait);
// it must not throw. The first exception is rethrown once all have ended.
unsigned run_workers(unsigned n, const std::function<void(unsigned)>& body,
                     const std::function<void()>& stop, const ThreadHooks& hooks = {});

}  // namespace maxarea
