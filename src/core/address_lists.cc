/*
 * Turns the JSON answers of the address services into lists of address strings. GetStringList is
 * the common reader: it takes a single value or an array and keeps only non-empty scalar texts.
 * The two parsers apply it to the outer document and, where the answer nests a second JSON
 * document inside a string, to that inner document too.
 */
#include "core/address_lists.h"

#include <json/json.h>

#include <utility>

#include "util/file_util.h"

namespace vlm::core {

bool JsonScalarText(const Json::Value& value, std::string& out) {
  switch (value.type()) {
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      out = value.asString();
      return true;
    default:
      return false;
  }
}

bool GetStringList(const Json::Value& object, const std::string& key,
                   std::vector<std::string>& out) {
  out.clear();
  if (!object.isObject() || !object.isMember(key)) return false;
  const Json::Value& value = object[key];
  auto add = [&out](const Json::Value& item) {
    std::string text;
    if (JsonScalarText(item, text) && !text.empty()) out.push_back(std::move(text));
  };
  if (value.isArray()) {
    for (const Json::Value& item : value) add(item);
  } else {
    add(value);
  }
  // An array whose items are all null, objects, arrays or empty strings therefore counts as
  // absent.
  return !out.empty();
}

bool ParseDlcAddresses(const std::string& text, std::vector<std::string>& dlc,
                       std::vector<std::string>& preDlc, std::string& error, bool wantPreDlc) {
  dlc.clear();
  if (wantPreDlc) preDlc.clear();
  Json::Value root;
  if (!util::ParseJson(text, root, &error)) return false;
  if (!GetStringList(root, "DlcAddr", dlc)) {
    error = "Get DlcAddr failed";
    return false;
  }
  // Read through a const view so that a missing "Others" is not added to root as a null member.
  const Json::Value& othersText = std::as_const(root)["Others"];
  if (wantPreDlc && othersText.isString()) {
    Json::Value others;
    if (util::ParseJson(othersText.asString(), others)) {
      GetStringList(others, "PreDlcAddr", preDlc);
    }
  }
  return true;
}

bool ParseJapanPcAddresses(const std::string& text, std::vector<std::string>& out,
                           std::string& error) {
  out.clear();
  Json::Value root;
  if (!util::ParseJson(text, root, &error)) return false;
  std::vector<std::string> info;
  if (!GetStringList(root, "info", info)) {
    error = "Get info failed";
    return false;
  }
  Json::Value inner;
  // front() exists because GetStringList returned true only for a non-empty list; later items of
  // "info" are ignored.
  if (!util::ParseJson(info.front(), inner, &error)) return false;
  if (!GetStringList(inner, "JAPAN_pc_addr", out)) {
    error = "Get JAPAN_pc_addr failed";
    return false;
  }
  return true;
}

}  // namespace vlm::core
