// Writes what it was started with to the file named by its first argument: the working
// folder, then each further argument, one per line. Exit code 3 tells it ran.
#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <string>

namespace {

std::string Utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 1;
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::ofstream out(argv[1], std::ios::binary);
  out << Utf8(cwd) << "\n";
  for (int i = 2; i < argc; ++i) out << Utf8(argv[i]) << "\n";
  return out ? 3 : 1;
}
