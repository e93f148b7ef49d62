# Cross-builds for 64-bit Windows with Debian's mingw-w64 (POSIX threads flavour); the
# results run here under Wine. Libraries come from the prefix scripts/setup-windows builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VLM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VLM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VLM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VLM_MINGW_TRIPLE}-windres)

# The dependency prefix: given by the preset, or the default place setup-windows uses.
if(NOT VLM_WINDOWS_PREFIX)
  set(VLM_WINDOWS_PREFIX ${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps/prefix)
endif()
get_filename_component(VLM_WINDOWS_PREFIX ${VLM_WINDOWS_PREFIX} ABSOLUTE)
set(VLM_WINDOWS_PREFIX ${VLM_WINDOWS_PREFIX} CACHE PATH "Libraries built for mingw")

set(CMAKE_FIND_ROOT_PATH ${VLM_WINDOWS_PREFIX} /usr/${VLM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH ${VLM_WINDOWS_PREFIX})

# pkg-config must see the Windows libraries only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} ${VLM_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# One self-contained .exe each: no libstdc++, libgcc or winpthread DLLs to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)

find_program(VLM_WINE NAMES wine wine64)
if(VLM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VLM_WINE})
endif()
