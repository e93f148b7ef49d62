#pragma once

// The POSIX calls the shared test helpers use and the Windows C runtime lacks.
#ifdef __cplusplus
extern "C" {
#endif
char* mkdtemp(char* pattern);
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);
#ifdef __cplusplus
}
#endif
