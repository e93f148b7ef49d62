// The base configuration "setting.json": laid down by the installer, only ever read.

#include <json/json.h>

#include "core/address_lists.h"
#include "core/launcher_context.h"
#include "util/file_util.h"

namespace vlm::core {

namespace {

void TakeString(const Json::Value& root, const char* key, std::string& field) {
  const Json::Value& value = root[key];
  if (value.isString()) field = value.asString();
}

// A non-empty string replaces a built-in service address.
void TakeOverride(const Json::Value& root, const char* key, std::string& field) {
  const Json::Value& value = root[key];
  if (value.isString() && !value.asString().empty()) field = value.asString();
}

void TakeList(const Json::Value& root, const char* key, std::vector<std::string>& field) {
  std::vector<std::string> list;
  if (GetStringList(root, key, list)) field.insert(field.end(), list.begin(), list.end());
}

// Bools, and numbers as their truth value; strings such as "false" are not guessed at.
void TakeBool(const Json::Value& root, const char* key, bool& field) {
  const Json::Value& value = root[key];
  if (value.isBool() || value.isNumeric()) field = value.asBool();
}

void TakeInt32(const Json::Value& root, const char* key, int32_t& field) {
  const Json::Value& value = root[key];
  if (value.isInt()) field = value.asInt();
}

}  // namespace

void LauncherContext::LoadBaseConfig() {
  std::string text;
  Json::Value root;
  if (!util::ReadFileToString(util::JoinPath(SaveDir(), "setting.json"), text) ||
      !util::ParseJson(text, root) || !root.isObject()) {
    return;
  }
  BaseConfig& config = baseConfig;
  TakeString(root, "GateKey", config.gateKey);
  TakeList(root, "GateURLs", config.gateUrls);
  TakeBool(root, "QaGate", config.qaGate);
  TakeList(root, "DlcURLs", config.dlcUrls);
  TakeString(root, "ActivityURL", config.activityUrl);
  TakeInt32(root, "RefreshInterval", config.refreshInterval);
  TakeInt32(root, "UpdateInterval", config.updateInterval);
  TakeString(root, "TrackURL", config.trackUrl);
  TakeBool(root, "DisableAutoEnterGame", config.disableAutoEnterGame);
  TakeString(root, "CaBundle", config.caBundle);
  TakeBool(root, "AllowLoopbackHttp", config.allowLoopbackHttp);
  TakeString(root, "PublisherKey", config.publisherKey);
  TakeOverride(root, "AttributionURL", config.services.attributionUrl);
  TakeOverride(root, "IpEchoURL", config.services.ipEchoUrl);
  TakeOverride(root, "TrackToken", config.services.trackToken);
  // A publisher whose servers allow it may run more transfers; nonsense keeps the default.
  int32_t maxTransfers = 0;
  TakeInt32(root, "MaxTransfers", maxTransfers);
  if (maxTransfers >= 1 && maxTransfers <= 32) config.maxTransfers = maxTransfers;
}

}  // namespace vlm::core
