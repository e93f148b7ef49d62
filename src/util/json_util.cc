#include <json/json.h>

#include <exception>
#include <memory>
#include <sstream>

#include "util/file_util.h"

namespace vlm::util {

std::string StyledJson(const Json::Value& value) {
  // The styled stream writer is the byte form our files have always had.
  std::ostringstream os;
  Json::StyledStreamWriter writer("\t");
  writer.write(os, value);
  return os.str();
}

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

bool ParseJson(const std::string& text, Json::Value& out, std::string* error) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  Json::Value value;
  bool ok = false;
  try {
    ok = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  } catch (const std::exception& e) {  // nesting deeper than the reader's stack limit
    errors = e.what();
  }
  if (error) *error = errors;
  if (ok) out = std::move(value);
  return ok;
}

bool WriteJsonFile(const std::string& path, const Json::Value& value) {
  return WriteFileAtomic(path, StyledJson(value));
}

bool ReadStringListFile(const std::string& path, std::vector<std::string>& out) {
  std::string text;
  Json::Value root;
  if (!ReadFileToString(path, text) || !ParseJson(text, root) || !root.isArray()) return false;
  for (const auto& v : root) {
    // Nested arrays and objects have no string form; they are left out.
    if (v.isArray() || v.isObject()) continue;
    out.push_back(v.asString());
  }
  return true;
}

bool WriteStringListFile(const std::string& path, const std::vector<std::string>& list) {
  Json::Value root(Json::arrayValue);
  for (const auto& s : list) root.append(s);
  return WriteJsonFile(path, root);
}

}  // namespace vlm::util
