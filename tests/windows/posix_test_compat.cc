#include "posix_test_compat.h"

#include <direct.h>
#include <errno.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include <string>

extern "C" char* mkdtemp(char* pattern) {
  // _mktemp_s picks one name per call; a name taken meanwhile gives another try.
  std::string original = pattern;
  for (int attempt = 0; attempt < 100; ++attempt) {
    strcpy(pattern, original.c_str());
    if (_mktemp_s(pattern, original.size() + 1) != 0) return nullptr;
    if (_mkdir(pattern) == 0) return pattern;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

extern "C" int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name)) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

// An empty value removes the variable on Windows.
extern "C" int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
