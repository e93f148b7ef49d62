// Writes what it was started with to the file named by its first argument: the working
// folder, then each further argument, one per line. Exit code 3 tells it ran.
// Built twice: reading the wide command line (what Windows passed), and as an ordinary
// main() whose 8-bit arguments and file names must be UTF-8 (what our programs see).
#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

int Report(std::ofstream& out, const std::vector<std::string>& args) {
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  out << Utf8(cwd) << "\n";
  for (size_t i = 2; i < args.size(); ++i) out << args[i] << "\n";
  return out ? 3 : 1;
}

}  // namespace

#ifdef VLM_PROBE_NARROW
int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::ofstream out(argv[1], std::ios::binary);
  return Report(out, std::vector<std::string>(argv, argv + argc));
}
#else
int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 1;
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Utf8(argv[i]));
  std::ofstream out(argv[1], std::ios::binary);
  return Report(out, args);
}
#endif
