// Machine facts from the local machine's registry (its 64-bit view), CPUID and the
// network adapters.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <cpuid.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/connections.h"
#include "platform/platform.h"
#include "platform/win32/win32_util.h"

namespace vlm::platform {
namespace {

// Shared by OsVersion and OsName.
constexpr char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::string MachineValue(const char* key, const char* value) {
  // A missing or unreadable value comes back as an empty string, never as an error.
  return win32::ReadRegistryString(HKEY_LOCAL_MACHINE, key, value, true).value_or("");
}

std::optional<DWORD> MachineDword(const char* key, const char* value) {
  DWORD data = 0, size = sizeof data;
  // RRF_RT_REG_DWORD makes a value of any other type fail instead of being misread, and
  // RRF_SUBKEY_WOW6464KEY reads the 64-bit view even from a 32-bit process.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, win32::Wide(key).c_str(), win32::Wide(value).c_str(),
                   RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &data, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return data;
}

// Eight zero-padded lowercase hex digits plus the terminator; 0x1f gives "0000001f".
std::string Hex32(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

}  // namespace

std::string MachineId() { return MachineValue("SOFTWARE\\Microsoft\\Cryptography", "MachineGuid"); }

std::string CpuName() {
  return MachineValue("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString");
}

std::string CpuId() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Leaf 0 fills all four registers, giving 32 hex characters; a successful leaf 1 appends its
  // signature word for 40 in all.
  if (!__get_cpuid(0, &a, &b, &c, &d)) return {};
  std::string out = Hex32(a) + Hex32(b) + Hex32(c) + Hex32(d);
  unsigned sig = 0, b1, c1, d1;
  if (__get_cpuid(1, &sig, &b1, &c1, &d1)) out += Hex32(sig);
  return out;
}

std::string OsVersion() {
  auto major = MachineDword(kCurrentVersionKey, "CurrentMajorVersionNumber");
  auto minor = MachineDword(kCurrentVersionKey, "CurrentMinorVersionNumber");
  std::string build = MachineValue(kCurrentVersionKey, "CurrentBuild");
  // For example, major 10, minor 0 and build "19045" give "10.0.19045"; all three must be present.
  if (major && minor && !build.empty())
    return std::to_string(*major) + "." + std::to_string(*minor) + "." + build;
  // Systems before Windows 10 lack the number values; the kernel knows its version.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  // Looked up by name in ntdll, which every process has loaded; a missing export leaves fn null,
  // and any nonzero status also yields an empty string.
  auto fn = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!fn || fn(&info) != 0) return {};
  return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
         std::to_string(info.dwBuildNumber);
}

std::string OsName() { return MachineValue(kCurrentVersionKey, "ProductName"); }

std::string ComputerName() {
  wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  // On success n holds the length without the terminator, so Narrow gets the exact count.
  if (!GetComputerNameW(buf, &n)) return {};
  return win32::Narrow(buf, n);
}

std::vector<std::string> MacAddresses() {
  std::vector<std::string> out;
  // Start at 16 KiB. On ERROR_BUFFER_OVERFLOW the call writes the size it needs into size and the
  // loop retries. After three overflows rc is still not NO_ERROR and the list is empty.
  ULONG size = 16 * 1024;
  std::vector<uint8_t> buf;
  ULONG rc;
  for (int tries = 0; tries < 3; ++tries) {
    buf.resize(size);
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                                             GAA_FLAG_SKIP_DNS_SERVER,
                              nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    if (rc != ERROR_BUFFER_OVERFLOW) break;
  }
  if (rc != NO_ERROR) return out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
    // Only six-byte hardware addresses are kept, and loopback adapters are skipped.
    if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || a->PhysicalAddressLength != 6) continue;
    char text[18];
    const BYTE* m = a->PhysicalAddress;
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    out.push_back(text);
  }
  // Sorting, then unique, drops addresses shared by several adapters and makes the order
  // independent of adapter order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool LimitReceiveBuffer(intptr_t socket, int bytes) {
  return setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_RCVBUF,
                    reinterpret_cast<const char*>(&bytes), sizeof(bytes)) == 0;
}

uint64_t TotalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

std::string HostIpv4Address() {
  WSADATA wsa;
  // Every call starts Winsock and ends with the matching WSACleanup below, so the count stays
  // balanced; gethostname and getaddrinfo need it started.
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return {};
  std::string result;
  char host[256];
  if (gethostname(host, sizeof host) == 0) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    // Only the first IPv4 result is used, in whatever order the resolver returns them.
    if (getaddrinfo(host, nullptr, &hints, &list) == 0 && list) {
      char text[INET_ADDRSTRLEN];
      auto* sin = reinterpret_cast<sockaddr_in*>(list->ai_addr);
      if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) result = text;
      freeaddrinfo(list);
    }
  }
  WSACleanup();
  return result;
}

}  // namespace vlm::platform
