// The fake input itself: its pread(2) side must serve what its read(2) side
// serves, by absolute offset, so that a reader built on either can be held
// to the same inputs and faults.
#include "fake_input.hpp"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace maxarea {
namespace {

using fixtures::FakeInput;

// What one call gave: bytes, or -1 with errno, or 0.
struct Call {
  ssize_t result;
  int error;
  std::string bytes;
  bool operator==(const Call&) const = default;
};

void PrintTo(const Call& call, std::ostream* os) {
  *os << call.result << " errno " << call.error << " [" << call.bytes << "]";
}

// Calls `read` `times` times, asking for `size` bytes each time, after the
// bytes served so far.
std::vector<Call> drain(const std::function<ssize_t(void*, std::size_t, off_t)>& read,
                        std::size_t size, int times) {
  std::vector<Call> calls;
  off_t at = 0;
  std::array<char, 64> buffer{};
  for (int k = 0; k < times; ++k) {
    errno = 0;
    const ssize_t got = read(buffer.data(), size, at);
    calls.push_back({got, got < 0 ? errno : 0,
                     got > 0 ? std::string(buffer.data(), static_cast<std::size_t>(got)) : ""});
    if (got > 0) at += got;
  }
  return calls;
}

TEST(FakeInput, PreadServesWhatReadServes) {
  struct Case {
    const char* name;
    std::function<void(FakeInput&)> shape;
  };
  using enum FakeInput::Lasting;
  const Case cases[] = {
      {"plain", [](FakeInput&) {}},
      {"at most 3 bytes a call", [](FakeInput& in) { in.limit_calls(3); }},
      {"seams", [](FakeInput& in) { in.then("seven").then("8").then(" nine"); }},
      {"faults once, two at one offset",
       [](FakeInput& in) { in.fail_at(0, EINTR).fail_at(0, EAGAIN).fail_at(5, EINTR); }},
      {"a lasting fault", [](FakeInput& in) { in.fail_at(9, EIO, for_good); }},
      {"an end with bytes behind it", [](FakeInput& in) { in.then_end().then("more"); }},
      {"rewritten after 2 calls, then cut after 4",
       [](FakeInput& in) {
         in.limit_calls(3).change_after(2, "98 76 54 32 1\n").change_after(4, "98 7");
       }},
      {"all of them",
       [](FakeInput& in) {
         in.limit_calls(4).fail_at(2, EINTR).end_at(7).then("x y").then_fail(EIO);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInput by_read("12 345 6789\n");
    FakeInput by_pread("12 345 6789\n");
    c.shape(by_read);
    c.shape(by_pread);
    const ReadFunction read = by_read.read_function();
    const fixtures::PreadFunction pread = by_pread.pread_function();
    const std::vector<Call> sequential = drain(
        [&](void* buffer, std::size_t size, off_t) { return read(-1, buffer, size); }, 16, 12);
    const std::vector<Call> positioned =
        drain([&](void* buffer, std::size_t size, off_t at) { return pread(-1, buffer, size, at); },
              16, 12);
    EXPECT_EQ(positioned, sequential);
    EXPECT_EQ(by_pread.calls(), by_read.calls());
    EXPECT_EQ(by_pread.calls_after_end(), by_read.calls_after_end());
    EXPECT_EQ(by_pread.calls_after_failure(), by_read.calls_after_failure());
  }
}

// A file cut after its size was taken: reads stop at the bytes there are,
// and a read at or past the claimed size is counted.
TEST(FakeInput, PreadOnAFileShorterThanItsSize) {
  FakeInput input("12345");
  input.claim_size(10);
  EXPECT_EQ(input.size(), 10U);
  const fixtures::PreadFunction pread = input.pread_function();
  std::array<char, 16> buffer{};
  EXPECT_EQ(pread(-1, buffer.data(), buffer.size(), 3), 2);
  EXPECT_EQ(std::string(buffer.data(), 2), "45");
  EXPECT_EQ(pread(-1, buffer.data(), buffer.size(), 5), 0);
  EXPECT_EQ(pread(-1, buffer.data(), buffer.size(), 0), 5) << "pread keeps no position";
  EXPECT_EQ(input.preads_past_size(), 0);
  EXPECT_EQ(pread(-1, buffer.data(), buffer.size(), 10), 0);
  EXPECT_EQ(input.preads_past_size(), 1);
}

// A file rewritten in place: each version is served from the call after the
// chosen number of calls on, whatever the calls ask for.
TEST(FakeInput, ServesEachVersionFromItsCallOn) {
  FakeInput input("aaaa");
  input.change_after(3, "cc").change_after(1, "bbbb");
  const fixtures::PreadFunction pread = input.pread_function();
  std::vector<std::string> served;
  std::array<char, 8> buffer{};
  for (int k = 0; k < 5; ++k) {
    const ssize_t got = pread(-1, buffer.data(), buffer.size(), 0);
    served.emplace_back(buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  }
  EXPECT_EQ(served, (std::vector<std::string>{"aaaa", "bbbb", "bbbb", "cc", "cc"}));
  EXPECT_EQ(input.bytes(), "cc");
}

}  // namespace
}  // namespace maxarea
