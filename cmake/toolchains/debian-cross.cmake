# Shared by the Debian cross toolchain files: they set CMAKE_SYSTEM_PROCESSOR,
# KALVERN_CROSS_TRIPLE and, when the compiler's default is not the
# baseline, KALVERN_CROSS_FLAGS.
set(CMAKE_C_COMPILER ${KALVERN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KALVERN_CROSS_TRIPLE}-g++)
if(KALVERN_CROSS_FLAGS)
  set(CMAKE_C_FLAGS_INIT "${KALVERN_CROSS_FLAGS}")
  set(CMAKE_CXX_FLAGS_INIT "${KALVERN_CROSS_FLAGS}")
endif()

# Libraries and packages come from the target's folders only; programs
# (bash, python3, the host's tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KALVERN_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests need the target's GoogleTest and a way to run its programs
# (tools/tests.d/60-arm.sh brings both): left out unless asked for.
set(KALVERN_BUILD_TESTS OFF CACHE BOOL "Build the unit and end-to-end tests")
set(BUILD_TESTING OFF CACHE BOOL "Build the tests")
