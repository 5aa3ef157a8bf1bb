# The 32-bit build (libKastra32.so) on a 64-bit Debian host with g++-multilib.
# Its programs run under qemu-i386.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(KASTRA_GTEST_FROM_SOURCE ON CACHE BOOL "" FORCE)
set(KASTRA_BUILD_BENCH OFF CACHE BOOL "" FORCE)
# The application is a 64-bit program here; only the library is built 32-bit.
set(KASTRA_BUILD_APP OFF CACHE BOOL "" FORCE)
