/*
 * Builds the query paths sent to the gate and pre-download services and reads their JSON answers.
 * The device identifier in those queries is composed once per process from the computer name, the
 * CPU id and up to two hardware addresses. FindGateKey searches a member by name through nested
 * arrays, and GateStringList and ScalarText turn what it finds into text.
 */
#include "pipeline/gate_document.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "core/launcher_context.h"
#include "platform/platform.h"
#include "util/format.h"

namespace vlm::pipeline {
namespace {

std::string WithoutWhiteSpace(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](unsigned char c) { return std::isspace(c) != 0; }),
             text.end());
  return text;
}

// Query values go out percent-encoded: a computer name or key with "&" or "#" must not
// change the meaning of the request.
std::string QueryValue(const std::string& text) {
  return util::PercentEncode(WithoutWhiteSpace(text));
}

uint32_t HexWord(const std::string& hex, size_t offset) {
  // Too short a string gives 0, so that register adds nothing.
  if (hex.size() < offset + 8) return 0;
  return static_cast<uint32_t>(std::strtoul(hex.substr(offset, 8).c_str(), nullptr, 16));
}

// Even bytes as they are, odd bytes shifted into the high half, modulo 2^16.
uint32_t FoldHardwareAddress(const std::string& mac) {
  uint32_t fold = 0;
  size_t index = 0;
  // Bytes sit at a stride of 3, as pairs with one separator. Example: "01-02-03" gives 0x01 +
  // 0x0200 + 0x03 = 0x0204.
  for (size_t i = 0; i + 2 <= mac.size(); i += 3, ++index) {
    uint32_t byte = static_cast<uint32_t>(std::strtoul(mac.substr(i, 2).c_str(), nullptr, 16));
    fold = (fold + (index % 2 == 0 ? byte : byte << 8)) & 0xFFFF;
  }
  return fold;
}

}  // namespace

std::string ComposeDeviceId(const std::string& computerName, const std::string& cpuIdHex,
                            const std::vector<std::string>& macAddresses) {
  std::string id = computerName;
  // A CPU id shorter than 32 hex digits adds nothing.
  if (cpuIdHex.size() >= 32) {
    uint32_t sum = 0;
    for (size_t reg = 0; reg < 4; ++reg) {
      uint32_t value = HexWord(cpuIdHex, reg * 8);
      // Both halves of each word are summed: 0x00010002 adds 3.
      sum += (value & 0xFFFF) + (value >> 16);
    }
    id += std::to_string(sum);
  }
  if (!macAddresses.empty()) {
    uint32_t first = FoldHardwareAddress(macAddresses[0]);
    uint32_t value = first;
    if (macAddresses.size() > 1) {
      uint32_t second = FoldHardwareAddress(macAddresses[1]);
      // The smaller fold goes in the high half, so the order of the two addresses does not change
      // the value.
      value = (std::min(first, second) << 16) | std::max(first, second);
    }
    id += std::to_string(value);
  }
  // The identifier is capped at 259 characters.
  if (id.size() > 259) id.resize(259);
  return id;
}

std::string DeviceId() {
  static std::once_flag once;
  static std::string id;
  // call_once makes concurrent first callers compose the identifier once.
  std::call_once(once, [] {
    id = ComposeDeviceId(platform::ComputerName(), platform::CpuId(), platform::MacAddresses());
  });
  return id;
}

std::string GatePath() {
  auto& ctx = core::LauncherContext::Instance();
  std::string path = "get/urls?key=";
  // Without a configured key, one is built from a fixed prefix and the local game version.
  path += ctx.baseConfig.gateKey.empty() ? QueryValue("OWH77DWVXV_" + ctx.localGameVersion)
                                         : QueryValue(ctx.baseConfig.gateKey);
  path += "&udid=" + QueryValue(DeviceId());
  if (ctx.baseConfig.qaGate) path += "&is_qa=true";
  return WithoutWhiteSpace(path);
}

std::string PreDownloadPath() {
  return WithoutWhiteSpace("pre_download?channel=JAPAN&udid=" + QueryValue(DeviceId()));
}

const Json::Value* FindGateKey(const Json::Value& object, const std::string& key) {
  if (!object.isObject()) return nullptr;
  // Members of a JsonCpp object iterate in key order.
  for (auto it = object.begin(); it != object.end(); ++it) {
    // A null member with the key is skipped and the search goes on; objects held by other members
    // are not searched unless they sit in an array.
    if (it.name() == key) {
      if (!it->isNull()) return &*it;
      continue;
    }
    if (it->isArray()) {
      for (const Json::Value& element : *it) {
        if (const Json::Value* hit = FindGateKey(element, key)) return hit;
      }
    }
  }
  return nullptr;
}

std::string ScalarText(const Json::Value& value) {
  if (value.isString()) return value.asString();
  if (value.isBool()) return value.asBool() ? "true" : "false";
  // Numbers are turned into text by asString.
  if (value.isIntegral() || value.isDouble()) return value.asString();
  return {};
}

std::vector<std::string> GateStringList(const Json::Value& value) {
  std::vector<std::string> list;
  if (value.isArray()) {
    for (const Json::Value& element : value) {
      // Nested and null elements are skipped; booleans and numbers become their text.
      if (element.isArray() || element.isObject() || element.isNull()) continue;
      list.push_back(ScalarText(element));
    }
  } else if (!value.isObject() && !value.isNull()) {
    list.push_back(ScalarText(value));
  }
  return list;
}

}  // namespace vlm::pipeline
