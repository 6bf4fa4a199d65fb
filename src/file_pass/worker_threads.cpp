#include "file_pass/worker_threads.hpp"

#include <sched.h>

#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "cpu_mask.hpp"

namespace maxarea {
namespace {

// A worker's deepest use is a few KiB: the chunk reader's buffer for the
// word it skips (4 KiB) and the kernels' locals, with nothing recursive, and
// the reader's blocks and decoded values on the heap. 1 MiB leaves room for
// the C library (an exception thrown and caught, a message formatted); the
// stacks take memory only as far as they are used.
constexpr std::size_t kStack = std::size_t{1} << 20;
constexpr std::size_t kGuard = 4096;

// What the threads share: the body, how to stop the others, the CPUs to
// allow again once running, and the first exception.
struct Group {
  Group(const std::function<void(unsigned)>& body_in, const std::function<void()>& stop_in)
      : body(body_in), stop(stop_in) {}

  const std::function<void(unsigned)>& body;
  const std::function<void()>& stop;
  const CpuMask* allowed = nullptr;  // nullptr: the threads start unplaced
  std::mutex mutex;
  std::exception_ptr error;

  void run(unsigned worker) noexcept {
    try {
      body(worker);
    } catch (...) {
      {
        const std::lock_guard lock(mutex);
        if (!error) error = std::current_exception();
      }
      stop();
    }
  }
};

struct Start {
  Group* group;
  unsigned worker;
};

void* run_thread(void* start) {
  const auto [group, worker] = *static_cast<const Start*>(start);
  if (group->allowed != nullptr) {
    static_cast<void>(::sched_setaffinity(0, group->allowed->bytes(), group->allowed->set()));
  }
  group->run(worker);
  return nullptr;
}

// The threads of a group: started as far as the system lets them, then
// joined, and their stacks unmapped, as it ends.
class Threads {
 public:
  explicit Threads(const ThreadHooks& hooks) : hooks_(hooks) {}
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;
  Threads(Threads&&) = delete;
  Threads& operator=(Threads&&) = delete;
  ~Threads() {
    for (const pthread_t thread : threads_) ::pthread_join(thread, nullptr);
    if (stacks_ != nullptr) ::munmap(stacks_, stacks_size_);
  }

  // Starts workers 1 to n - 1, or as many of them as it can; never throws.
  void start(Group& group, unsigned n) noexcept {
    try {
      // All that allocates comes before the first thread: the threads hold
      // pointers into starts_, and no push_back may throw once one runs.
      threads_.reserve(n - 1);
      starts_.reserve(n - 1);
      // Where the allowed CPUs are unknown, or the creator's is the only
      // one, the threads start unplaced.
      std::optional<CpuMask> allowed = CpuMask::of_this_thread();
      std::vector<std::size_t> others;
      if (allowed) {
        const int here = ::sched_getcpu();
        for (const std::size_t cpu : allowed->cpus()) {
          if (static_cast<int>(cpu) != here) others.push_back(cpu);
        }
      }
      if (!others.empty()) {
        // Each thread's one CPU, in a mask as large as the allowed one.
        ones_.reserve(n - 1);
        for (unsigned i = 1; i < n; ++i) {
          ones_.emplace_back(allowed->bytes() * 8).add(others[(i - 1) % others.size()]);
        }
        allowed_ = std::move(allowed);
      }
    } catch (const std::bad_alloc&) {
      return;
    }
    group.allowed = allowed_ ? &*allowed_ : nullptr;
    stacks_size_ = std::size_t{n - 1} * kStack;
    void* stacks = hooks_.map(nullptr, stacks_size_, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stacks == MAP_FAILED) return;
    stacks_ = static_cast<char*>(stacks);
    for (unsigned i = 1; i < n && start_one(group, i); ++i) {
    }
  }

  [[nodiscard]] unsigned started() const { return static_cast<unsigned>(threads_.size()); }

 private:
  bool start_one(Group& group, unsigned i) noexcept {
    char* stack = stacks_ + std::size_t{i - 1} * kStack;
    // A guard page at the bottom, so that a stack that overflows faults.
    if (::mprotect(stack, kGuard, PROT_NONE) != 0) return false;
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return false;
    bool made = ::pthread_attr_setstack(&attr, stack + kGuard, kStack - kGuard) == 0;
    if (made && allowed_) {
      const CpuMask& one = ones_[i - 1];
      made = ::pthread_attr_setaffinity_np(&attr, one.bytes(), one.set()) == 0;
    }
    starts_.push_back({&group, i});
    pthread_t thread{};
    made = made && hooks_.create(&thread, &attr, &run_thread, &starts_.back()) == 0;
    ::pthread_attr_destroy(&attr);
    if (!made) return false;
    threads_.push_back(thread);
    return true;
  }

  const ThreadHooks& hooks_;
  std::optional<CpuMask> allowed_;  // set where the threads are placed
  std::vector<CpuMask> ones_;       // then the one CPU each starts on
  char* stacks_ = nullptr;
  std::size_t stacks_size_ = 0;
  std::vector<Start> starts_;
  std::vector<pthread_t> threads_;
};

}  // namespace

unsigned run_workers(unsigned n, const std::function<void(unsigned)>& body,
                     const std::function<void()>& stop, const ThreadHooks& hooks) {
  Group group(body, stop);
  unsigned ran = 1;
  {
    Threads threads(hooks);
    if (n >= 2) threads.start(group, n);
    ran += threads.started();
    group.run(0);
  }
  if (group.error) std::rethrow_exception(group.error);
  return ran;
}

}  // namespace maxarea
