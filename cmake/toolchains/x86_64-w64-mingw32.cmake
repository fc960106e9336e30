# Cross build for 64-bit Windows with Debian's MinGW-w64 (package mingw-w64):
#   cmake -S . -B build-windows \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
# tests/windows builds what tools/tests.d/80-windows.sh runs under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KALVERN_CROSS_TRIPLE x86_64-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
# the win32 thread model: no winpthread DLL needed beside the module
set(CMAKE_C_COMPILER ${KALVERN_CROSS_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${KALVERN_CROSS_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${KALVERN_CROSS_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${KALVERN_CROSS_TRIPLE}-dlltool)
# a build folder's path means nothing to Windows: the module reads the TB/
# beside itself, as the installed one does
set(KALVERN_BASE_DIR MODULE_DIR CACHE STRING
    "Folder whose TB/ holds the two example sample files")
