// Lists in the preprocessor, for what must be written once and used where
// only a macro can go (a pragma, a literal that a builtin takes, a
// declaration for each family): a list is a macro that expands to its items
// separated by commas. Plain C99 macros (no __VA_OPT__), which every tool
// that reads the sources understands.
#pragma once

#define MAXAREA_STRING(...) #__VA_ARGS__
#define MAXAREA_PRAGMA(...) _Pragma(MAXAREA_STRING(__VA_ARGS__))
#define MAXAREA_NOTHING()
#define MAXAREA_COMMA() ,

// each(x) for every x of the list, with between() between two of them; from
// one to 16 items.
#define MAXAREA_FOR_EACH(each, between, ...) \
  MAXAREA_JOIN(MAXAREA_FOR_EACH_, MAXAREA_COUNT(__VA_ARGS__))(each, between, __VA_ARGS__)

#define MAXAREA_JOIN(a, b) MAXAREA_JOIN_AGAIN(a, b)
#define MAXAREA_JOIN_AGAIN(a, b) a##b
#define MAXAREA_COUNT(...) \
  MAXAREA_COUNT_AT(__VA_ARGS__, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define MAXAREA_COUNT_AT(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, n, \
                         ...)                                                                      \
  n
#define MAXAREA_FOR_EACH_1(each, between, x) each(x)
#define MAXAREA_FOR_EACH_2(each, between, x, ...) \
  each(x) between() MAXAREA_FOR_EACH_1(each, between, __VA_ARGS__)
#define MAXAREA_FOR_EACH_3(each, between, x, ...) \
  each(x) between() MAXAREA_FOR_EACH_2(each, between, __VA_ARGS__)
#define MAXAREA_FOR_EACH_4(each, between, x, ...) \
  each(x) between() MAXAREA_FOR_EACH_3(each, between, __VA_ARGS__)
#define MAXAREA_FOR_EACH_5(each, between, x, ...) \
  each(x) between() MAXAREA_FOR_EACH_4(each, between, __VA_ARGS__)
#define MAXAREA_FOR_EACH_6(each, between, x, ...) \
  each(x) between() MAXAREA_FOR_EACH_5(each, between, __VA_ARGS__)
#define MAXAREA_FOR_EACH_7(each, between, x, ...) \
  each(x) between() MAXAREA_FOR_EACH_6(each, between, __VA_ARGS__)
#define MAXAREA_FOR_EACH_8(each, between, x, ...) \
  each(x) between() MAXAREA_FOR_EACH_7(each, between, __VA_ARGS__)
#define MAXAREA_FOR_EACH_9(each, between, x, ...) \
  each(x) between() MAXAREA_FOR_EACH_8(each, between, __VA_ARGS__)
#define MAXAREA_FOR_EACH_10(each, between, x, ...) \
  each(x) between() MAXAREA_FOR_EACH_9(each, between, __VA_ARGS__)
#define MAXAREA_FOR_EACH_11(each, between, x, ...) \
  each(x) between() MAXAREA_FOR_EACH_10(each, between, __VA_ARGS__)
#define MAXAREA_FOR_EACH_12(each, between, x, ...) \
  each(x) between() MAXAREA_FOR_EACH_11(each, between, __VA_ARGS__)
#define MAXAREA_FOR_EACH_13(each, between, x, ...) \
  each(x) between() MAXAREA_FOR_EACH_12(each, between, __VA_ARGS__)
#define MAXAREA_FOR_EACH_14(each, between, x, ...) \
  each(x) between() MAXAREA_FOR_EACH_13(each, between, __VA_ARGS__)
#define MAXAREA_FOR_EACH_15(each, between, x, ...) \
  each(x) between() MAXAREA_FOR_EACH_14(each, between, __VA_ARGS__)
#define MAXAREA_FOR_EACH_16(each, between, x, ...) \
  each(x) between() MAXAREA_FOR_EACH_15(each, between, __VA_ARGS__)
