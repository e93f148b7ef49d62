# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake): the libraries below the
# window, the headless driver, the publisher tool and the demo game client, and their tests,
# which run under Wine. The Qt window is not part of it.
set(VLM_BUILD_UI OFF CACHE BOOL "" FORCE)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# libsodium is built static by scripts/setup-windows; its header must be told so.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
set_property(TARGET PkgConfig::SODIUM APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
# Its random source is RtlGenRandom, in advapi32.
set_property(TARGET PkgConfig::SODIUM APPEND PROPERTY INTERFACE_LINK_LIBRARIES advapi32)
include_directories(SYSTEM ${VLM_WINDOWS_PREFIX}/include)

set(VLM_SRC ${CMAKE_SOURCE_DIR}/src)
# Unicode Win32 calls, and nothing from the old headers that clashes with std::min/max.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# The C runtime's POSIX names for the reentrant time calls (gmtime_r, localtime_r).
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)

add_compile_options("SHELL:-include ${CMAKE_SOURCE_DIR}/src/platform/win32/win32_names.h")

add_subdirectory(src/platform/win32/openssl_compat)

if(VLM_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
endif()

foreach(m src/base src/platform src/util src/core src/patch src/download src/telemetry
          src/pipeline resources src/kit/win32 src/ui src/app tools/publish tools/headless tools/game
          tools/automate)
  add_subdirectory(${m})
endforeach()

# The launcher's own fonts, beside the programs as on Linux.
include(${CMAKE_SOURCE_DIR}/resources/fonts.cmake)

if(VLM_BUILD_TESTS)
  add_subdirectory(tests/windows)
endif()

# Every program carries the same manifest: with UTF-8 as its code page, main()'s arguments and
# the C runtime's file names are UTF-8, as the layers above the platform assume.
enable_language(RC)
set(VLM_PROGRAM_MANIFEST ${VLM_SRC}/platform/win32/manifest/program.manifest)
configure_file(${VLM_SRC}/platform/win32/manifest/program_manifest.rc.in
               ${CMAKE_BINARY_DIR}/program_manifest.rc @ONLY)
function(vlm_add_manifest_below dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${t} PRIVATE ${CMAKE_BINARY_DIR}/program_manifest.rc)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    vlm_add_manifest_below(${d})
  endforeach()
endfunction()
vlm_add_manifest_below(${CMAKE_SOURCE_DIR})
