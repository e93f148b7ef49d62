#pragma once

// The query string of the install-attribution request: a fixed set of machine and
// launcher values and the milestone's name, in a fixed field order.

#include <string>

#include "telemetry/report_values.h"

namespace vlm::telemetry {

// The milestones that carry the job's speed, size and duration as three extra values.
bool CarriesEventValues(const std::string& eventName);

// Every value is percent-encoded, so a processor name with spaces or an "&" in a
// setting cannot break the request or inject fields.
std::string BuildAttributionQuery(const ReportValues& values, const std::string& eventName,
                                  const std::string& value1, const std::string& value2,
                                  const std::string& value3);

// RFC 3986: unreserved characters stay, every other byte becomes "%XX" (upper case).
std::string PercentEncode(const std::string& text);

}  // namespace vlm::telemetry
