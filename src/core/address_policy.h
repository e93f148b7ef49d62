#pragma once

// Which addresses the launcher may reach. Everything named by a server or a file travels
// over TLS; plain http is a development convenience, for this machine only, and only when
// "setting.json" says "AllowLoopbackHttp".

#include <string>
#include <vector>

namespace vlm::core {

// "localhost", 127.0.0.0/8 or [::1], case-insensitively for the name.
bool IsLoopbackHost(const std::string& host);

// https with a host; or http to a loopback host when `allowLoopbackHttp`. An address with
// user information, blanks or control characters is never allowed: what curl would take
// for the host is then not what we looked at.
bool IsAllowedAddress(const std::string& url, bool allowLoopbackHttp);

// The first element of `list` that IsAllowedAddress refuses; empty when all pass.
std::string FirstRefusedAddress(const std::vector<std::string>& list, bool allowLoopbackHttp);

// The failure text shown for a refused address.
std::string RefusedAddressText(const std::string& url);

}  // namespace vlm::core
