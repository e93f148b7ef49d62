#pragma once

#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace vlm::core {

// The text of one JSON value as a list item: strings as they are, numbers and bools in
// their JSON spelling; null, arrays and objects have none.
bool JsonScalarText(const Json::Value& value, std::string& out);

// `out` emptied; when `object` is an object with `key`, an array contributes each of its
// items, any other value contributes itself. Items without text, and empty ones (they
// would make an unusable address), are left out. True when `out` is non-empty.
bool GetStringList(const Json::Value& object, const std::string& key,
                   std::vector<std::string>& out);

// The content-address answer: "DlcAddr" (required) and, when `wantPreDlc`, "PreDlcAddr"
// of the JSON document held in the string "Others" (optional, failures ignored).
[[nodiscard]] bool ParseDlcAddresses(const std::string& text, std::vector<std::string>& dlc,
                                     std::vector<std::string>& preDlc, std::string& error,
                                     bool wantPreDlc);

// The pre-download address answer: the first item of "info" is a JSON document whose
// "JAPAN_pc_addr" lists the content servers of the next version.
[[nodiscard]] bool ParseJapanPcAddresses(const std::string& text, std::vector<std::string>& out,
                                         std::string& error);

}  // namespace vlm::core
