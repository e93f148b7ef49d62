# x86_64-w64-mingw32 gcc 12-posix
# Configure-check results of jsoncpp for this compiler (VLM_WRITE_SEEDS=1 scripts/setup-windows).
set(HAVE_CLOCALE "1" CACHE INTERNAL "")
set(HAVE_DECIMAL_POINT "1" CACHE INTERNAL "")
set(HAVE_LCONV_SIZE "TRUE" CACHE INTERNAL "")
set(HAVE_LOCALECONV "1" CACHE INTERNAL "")
set(HAVE_STDDEF_H "1" CACHE INTERNAL "")
set(HAVE_STDINT_H "1" CACHE INTERNAL "")
set(HAVE_SYS_TYPES_H "1" CACHE INTERNAL "")
