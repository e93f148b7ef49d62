/*
 * Gathers machine facts for identification and reporting, each function standing alone and
 * returning empty or zero when its source is missing. Some read small system files through the
 * posix helpers (machine-id, cpuinfo, os-release); the rest ask the kernel or C library directly
 * through uname, cpuid, getifaddrs, sysinfo and getaddrinfo.
 */
#include <ifaddrs.h>
#include <limits.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/if_packet.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "platform/connections.h"
#include "platform/platform.h"
#include "platform/posix/posix_files.h"

namespace vlm::platform {
namespace {

std::string FirstLine(const std::string& path) {
  std::string text;
  if (!posix::ReadSmallFile(path, text)) return {};
  return posix::Trim(text.substr(0, text.find('\n')));
}

std::string Hex32(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

}  // namespace

std::string MachineId() {
  std::string id = FirstLine("/etc/machine-id");
  // The D-Bus copy is tried when the first file is missing or empty.
  if (id.empty()) id = FirstLine("/var/lib/dbus/machine-id");
  return id;
}

std::string CpuName() {
  std::string text;
  if (!posix::ReadSmallFile("/proc/cpuinfo", text)) return {};
  std::istringstream in(text);
  std::string line;
  // The first matching line wins, which on a multi-core machine is the first processor's entry.
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = posix::Trim(line.substr(0, colon));
    // x86 says "model name"; some other architectures only "Processor" or "cpu model".
    if (key == "model name" || key == "Processor" || key == "cpu model")
      return posix::Trim(line.substr(colon + 1));
  }
  return {};
}

std::string CpuId() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Leaf 0 fills all four registers; their hex forms make 32 characters, and leaf 1's signature
  // adds 8 more when available.
  if (!__get_cpuid(0, &a, &b, &c, &d)) return {};
  std::string out = Hex32(a) + Hex32(b) + Hex32(c) + Hex32(d);
  unsigned sig = 0, b1, c1, d1;
  if (__get_cpuid(1, &sig, &b1, &c1, &d1)) out += Hex32(sig);
  return out;
#else
  return {};
#endif
}

std::string OsVersion() {
  struct utsname u {};
  if (uname(&u) != 0) return {};
  // "6.1.0-18-amd64" -> 6.1.0; missing parts count as 0.
  unsigned long part[3] = {0, 0, 0};
  const char* p = u.release;
  // Each part is read with strtoul and must be followed by '.' for the next; "5.15" gives "5.15.0"
  // and a release not starting with a digit gives "0.0.0".
  for (int i = 0; i < 3 && std::isdigit(static_cast<unsigned char>(*p)); ++i) {
    char* end;
    part[i] = std::strtoul(p, &end, 10);
    p = end;
    if (*p != '.') break;
    ++p;
  }
  return std::to_string(part[0]) + "." + std::to_string(part[1]) + "." + std::to_string(part[2]);
}

std::string OsName() {
  std::string text;
  if (!posix::ReadSmallFile("/etc/os-release", text) &&
      !posix::ReadSmallFile("/usr/lib/os-release", text))
    return {};
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 12, "PRETTY_NAME=") != 0) continue;
    std::string v = posix::Trim(line.substr(12));
    // Surrounding quotes are dropped only when both ends carry the same one; no other unescaping
    // is done.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    return v;
  }
  return {};
}

std::string ComputerName() {
  char buf[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the zeroed buffer keeps a terminating NUL even if the name is
  // truncated.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::vector<std::string> MacAddresses() {
  std::vector<std::string> out;
#if defined(__linux__)
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || (i->ifa_flags & IFF_LOOPBACK))
      continue;
    auto* ll = reinterpret_cast<sockaddr_ll*>(i->ifa_addr);
    if (ll->sll_halen != 6) continue;
    const unsigned char* m = ll->sll_addr;
    // Six-byte addresses that are all zero identify nothing and are dropped.
    if (std::all_of(m, m + 6, [](unsigned char c) { return c == 0; })) continue;
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    out.push_back(buf);
  }
  freeifaddrs(list);
#endif
  // Sorting and removing duplicates gives the same list whatever order interfaces come in; without
  // Linux it stays empty.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool LimitReceiveBuffer(intptr_t socket, int bytes) {
  return setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) == 0;
}

uint64_t TotalMemoryBytes() {
  struct sysinfo si {};
  if (sysinfo(&si) != 0) return 0;
  // totalram counts units of mem_unit bytes, so the product is the size in bytes.
  return static_cast<uint64_t>(si.totalram) * si.mem_unit;
}

std::string HostIpv4Address() {
  std::string host = ComputerName();
  if (host.empty()) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  // Resolves this machine's own host name and reports only the first IPv4 address returned.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return {};
  char buf[INET_ADDRSTRLEN] = {};
  auto* sin = reinterpret_cast<sockaddr_in*>(res->ai_addr);
  std::string out = inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf) ? buf : "";
  freeaddrinfo(res);
  return out;
}

}  // namespace vlm::platform
