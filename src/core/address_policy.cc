/*
 * Decides whether an address string may be fetched. IsAllowedAddress checks the scheme, refuses
 * blanks, control characters, backslashes and user information, cuts the host out of the
 * authority, and lets plain http through only for a host that IsLoopbackHost accepts.
 * FirstRefusedAddress applies this to a whole list.
 */
#include "core/address_policy.h"

#include <cctype>
#include <cstdlib>

namespace vlm::core {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsDecimalByte(const std::string& part) {
  if (part.empty() || part.size() > 3) return false;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  // With at most three digits atoi cannot overflow; "256" is refused here.
  return std::atoi(part.c_str()) <= 255;
}

}  // namespace

bool IsLoopbackHost(const std::string& host) {
  const std::string name = Lower(host);
  if (name == "localhost" || name == "[::1]") return true;
  // Dotted-quad only: shortened or octal forms are read differently by different parsers.
  size_t start = 0;
  int parts = 0;
  std::string first;
  while (true) {
    const size_t dot = name.find('.', start);
    const std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!IsDecimalByte(part) || (part.size() > 1 && part[0] == '0')) return false;
    if (parts == 0) first = part;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 4 && first == "127";
}

bool IsAllowedAddress(const std::string& url, bool allowLoopbackHttp) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return false;
  const std::string scheme = Lower(url.substr(0, schemeEnd));
  if (scheme != "https" && scheme != "http") return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f || c == '\\') return false;
  }
  const size_t hostStart = schemeEnd + 3;
  const size_t authorityEnd = url.find_first_of("/?#", hostStart);
  const std::string authority =
      url.substr(hostStart, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - hostStart);
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  std::string host = authority;
  if (host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return false;
    // A bracketed host keeps its brackets, so the IPv6 loopback reaches IsLoopbackHost as "[::1]";
    // any port after the bracket is dropped.
    host = host.substr(0, close + 1);
  } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  if (host.empty()) return false;
  if (scheme == "https") return true;
  return allowLoopbackHttp && IsLoopbackHost(host);
}

std::string FirstRefusedAddress(const std::vector<std::string>& list, bool allowLoopbackHttp) {
  for (const std::string& url : list) {
    // An empty entry is reported as "(empty)" so that an empty result still means every entry
    // passed.
    if (!IsAllowedAddress(url, allowLoopbackHttp)) return url.empty() ? std::string("(empty)") : url;
  }
  return {};
}

std::string RefusedAddressText(const std::string& url) {
  return "Refused address (https only): " + url;
}

}  // namespace vlm::core
