#pragma once

// Requests to the gate servers and reading their answers.

#include <json/value.h>

#include <string>
#include <vector>

namespace vlm::pipeline {

// "get/urls?key=...&udid=..." (with "&is_qa=true" for the QA gate), without white space.
std::string GatePath();
// "pre_download?channel=JAPAN&udid=...", without white space.
std::string PreDownloadPath();
// The machine's identifier as the servers know it; computed once per process.
std::string DeviceId();
// The pieces DeviceId is made of, for the identifier of other machine data.
std::string ComposeDeviceId(const std::string& computerName, const std::string& cpuIdHex,
                            const std::vector<std::string>& macAddresses);

// The first member named `key` (not null) in `object`, searched in key order; arrays held
// by other members are searched element by element on the way. Null when absent.
const Json::Value* FindGateKey(const Json::Value& object, const std::string& key);
// A server list: each element's text for an array, otherwise the value's text. Elements
// that are not scalars are left out.
std::vector<std::string> GateStringList(const Json::Value& value);
// The text form of a scalar ("false", "2", the string itself); empty for anything else.
std::string ScalarText(const Json::Value& value);

}  // namespace vlm::pipeline
