#pragma once

#include <string>
#include <string_view>

namespace vlm::base {

// Invalid sequences become U+FFFD; both directions never fail.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace vlm::base
