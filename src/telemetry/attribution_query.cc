/*
 * Builds the install-attribution query as "name=value&" pairs in a fixed order, every variable
 * value percent-encoded. The three event values appear only for the milestones CarriesEventValues
 * names, and cpu_type closes the string without a trailing "&".
 */
#include "telemetry/attribution_query.h"

#include <cstdint>

namespace vlm::telemetry {

bool CarriesEventValues(const std::string& eventName) {
  // An exact, case-sensitive match of the name.
  return eventName == "click_launch_pause_game" || eventName == "download_game_finish" ||
         eventName == "update_game_finish";
}

std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble, then low: a space (0x20) becomes "%20", and each byte of a multi-byte UTF-8
      // character is encoded separately.
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string BuildAttributionQuery(const ReportValues& values, const std::string& eventName,
                                  const std::string& value1, const std::string& value2,
                                  const std::string& value3) {
  std::string query = "activity_kind=pc_starter&";
  // The trailing "&" lets the next field follow directly.
  auto field = [&query](const char* name, const std::string& value) {
    query += name;
    query += '=';
    query += PercentEncode(value);
    query += '&';
  };
  field("install_package_type", values.installPackageType);
  field("uuid", values.machineGuid);
  field("gid", values.gid);
  field("app_version", values.localGameVersion);
  field("app_id", kPackageId);
  field("app_name", kPackageId);
  field("package_name", kPackageId);
  // The service reads a 32-bit count of seconds.
  field("created_at", std::to_string(static_cast<int32_t>(values.now)));
  // Literal pairs need no encoding and are appended as they stand.
  query += "store=pc&";
  field("game_id", "_VLM_GAME_JAPAN");
  field("ip_address", values.publicIp);
  field("language", values.languageCode);
  field("os_version", values.osVersion);
  field("event_name", eventName);
  if (CarriesEventValues(eventName)) {
    field("event_value1", value1);
    field("event_value2", value2);
    field("event_value3", value3);
  }
  // Appended without the lambda, so no "&" follows the last field.
  query += "cpu_type=" + PercentEncode(values.cpuName);
  return query;
}

}  // namespace vlm::telemetry
