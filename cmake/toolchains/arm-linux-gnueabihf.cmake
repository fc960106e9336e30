# Cross build for 32-bit ARM Linux, hard float (Raspberry Pi OS 32-bit,
# Debian armhf) with Debian's cross toolchain, package
# g++-arm-linux-gnueabihf:
#   cmake -S . -B build-armv7 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
# The baseline is ARMv7 with VFPv3-D16 and no NEON: every Pi from the 2 on
# runs it, and a NEON path may only be chosen at run time.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(KALVERN_CROSS_TRIPLE arm-linux-gnueabihf)
set(KALVERN_CROSS_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
