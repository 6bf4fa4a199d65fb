// Lists in the preprocessor, for what must be written once and used where
// only a macro can go (a pragma, a literal that a builtin takes, a
// declaration for each family): a list is a macro that expands to its items
// separated by commas.
#pragma once

#define MAXAREA_STRING(...) #__VA_ARGS__
#define MAXAREA_PRAGMA(...) _Pragma(MAXAREA_STRING(__VA_ARGS__))

// each(x) for every x of the list, with between() between two of them; up
// to 27 items.
#define MAXAREA_FOR_EACH(each, between, ...) \
  __VA_OPT__(MAXAREA_EXPAND(MAXAREA_FOR_EACH_STEP(each, between, __VA_ARGS__)))
#define MAXAREA_NOTHING()
#define MAXAREA_COMMA() ,

#define MAXAREA_FOR_EACH_STEP(each, between, first, ...) \
  each(first)                                            \
      __VA_OPT__(between() MAXAREA_FOR_EACH_AGAIN MAXAREA_PARENS(each, between, __VA_ARGS__))
#define MAXAREA_FOR_EACH_AGAIN() MAXAREA_FOR_EACH_STEP
#define MAXAREA_PARENS ()
#define MAXAREA_EXPAND(...) MAXAREA_EXPAND_9(MAXAREA_EXPAND_9(MAXAREA_EXPAND_9(__VA_ARGS__)))
#define MAXAREA_EXPAND_9(...) MAXAREA_EXPAND_3(MAXAREA_EXPAND_3(MAXAREA_EXPAND_3(__VA_ARGS__)))
#define MAXAREA_EXPAND_3(...) MAXAREA_EXPAND_1(MAXAREA_EXPAND_1(MAXAREA_EXPAND_1(__VA_ARGS__)))
#define MAXAREA_EXPAND_1(...) __VA_ARGS__
