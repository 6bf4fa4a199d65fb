// Marks around the steady-state code of the decoders, for bench/model:
// where each region starts and ends, and how often it runs. Both builds are
// the model's own (it defines one of the macros below); in every other
// build the marks are nothing.
//
//   MAXAREA_MODEL_REGIONS  each mark is a label, maxarea.model.begin.NAME.N
//                          or maxarea.model.end.NAME.N (N tells copies apart)
//   MAXAREA_MODEL_COUNTS   each start counts one run of its region
//
// bench/model traces one run of each region, from its start to its end,
// instruction by instruction, and has llvm-mca price what ran. A region's
// name is found in one place of a decoder's source: where a template has a
// region, _EITHER gives each instantiation its own name.
#pragma once

#if defined(MAXAREA_MODEL_REGIONS)
#define MAXAREA_MARK_BEGIN(name) asm volatile("maxarea.model.begin." name ".%=:" ::)  // NOLINT
#define MAXAREA_MARK_END(name) asm volatile("maxarea.model.end." name ".%=:" ::)      // NOLINT
#elif defined(MAXAREA_MODEL_COUNTS)
namespace maxarea::model {
void count(const char* region) noexcept;
}  // namespace maxarea::model
#define MAXAREA_MARK_BEGIN(name) ::maxarea::model::count(name)
#define MAXAREA_MARK_END(name) static_cast<void>(0)
#endif

#if defined(MAXAREA_MODEL_REGIONS) || defined(MAXAREA_MODEL_COUNTS)
// The mark of a template's instantiation: `a` where `flag` holds, else `b`.
#define MAXAREA_MARK_BEGIN_EITHER(flag, a, b) \
  if constexpr (flag) {                       \
    MAXAREA_MARK_BEGIN(a);                    \
  } else {                                    \
    MAXAREA_MARK_BEGIN(b);                    \
  }
#define MAXAREA_MARK_END_EITHER(flag, a, b) \
  if constexpr (flag) {                     \
    MAXAREA_MARK_END(a);                    \
  } else {                                  \
    MAXAREA_MARK_END(b);                    \
  }
#else
#define MAXAREA_MARK_BEGIN(name) static_cast<void>(0)
#define MAXAREA_MARK_END(name) static_cast<void>(0)
#define MAXAREA_MARK_BEGIN_EITHER(flag, a, b) static_cast<void>(0)
#define MAXAREA_MARK_END_EITHER(flag, a, b) static_cast<void>(0)
#endif
