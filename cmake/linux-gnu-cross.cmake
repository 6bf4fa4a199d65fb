# Shared part of the cross toolchain files: Debian's cross compiler for
# MAXAREA_TRIPLE (g++-TRIPLE), the target's libraries under /usr/TRIPLE, and
# Debian's qemu-user as the emulator through which ctest runs the tests.
# Set MAXAREA_TRIPLE and CMAKE_SYSTEM_PROCESSOR, then include this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${MAXAREA_TRIPLE}-g++)
set(maxarea_target_root /usr/${MAXAREA_TRIPLE})

# Libraries, headers and packages only from the target's root; programs from
# the build machine.
set(CMAKE_FIND_ROOT_PATH ${maxarea_target_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator by its full path, as the tests exec it themselves; -L points
# it at the target's dynamic loader and libraries. binfmt_misc is not needed.
find_program(MAXAREA_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
if(MAXAREA_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MAXAREA_QEMU} -L ${maxarea_target_root})
else()
  message(WARNING "qemu-${CMAKE_SYSTEM_PROCESSOR} not found (Debian package qemu-user): "
    "the tests are built but ctest cannot run them")
endif()
