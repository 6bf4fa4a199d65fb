// The textbook reader: std::cin >> with the C stdio sync off and cin untied.
#include <algorithm>
#include <cstdint>
#include <iostream>

int main() {
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  std::int32_t n = 0;
  if (!(std::cin >> n)) return 1;
  std::int64_t smax = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    std::int32_t a = 0;
    std::int32_t b = 0;
    if (!(std::cin >> a >> b)) break;
    smax = std::max(smax, std::int64_t{a} * b);
  }
  std::cout << smax << '\n';
  return 0;
}
