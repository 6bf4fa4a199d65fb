// The portable kernels are standard C++ for the baseline target: every CPU
// the program builds for runs them.
#include "kernels/kernels.hpp"

namespace maxarea::portable {

bool runs_here() noexcept { return true; }

}  // namespace maxarea::portable
