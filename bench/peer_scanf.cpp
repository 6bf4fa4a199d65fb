// The C reader: one scanf("%d") a token.
#include <algorithm>
#include <cstdint>
#include <cstdio>

int main() {
  int n = 0;
  if (std::scanf("%d", &n) != 1) return 1;
  std::int64_t smax = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    int a = 0;
    int b = 0;
    // A missing or malformed side ends the loop, and the largest area so far is still printed.
    if (std::scanf("%d", &a) != 1 || std::scanf("%d", &b) != 1) break;
    // Widened before multiplying, since two sides of 1000000000 give 10^18, far past a 32-bit int.
    smax = std::max(smax, std::int64_t{a} * b);
  }
  std::printf("%lld\n", static_cast<long long>(smax));
  return 0;
}
