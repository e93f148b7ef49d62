# x86_64-w64-mingw32 gcc 12-posix
# Configure-check results of googletest for this compiler (VLM_WRITE_SEEDS=1 scripts/setup-windows).
