#pragma once

#include <cstdint>
#include <string>

#include "wire/ResultCodes.hpp"

namespace px800::link {

// The operator's text for a code: "操作成功！" for success, the table text of a known
// failure, or the generic failure line with the code in hexadecimal and decimal.
std::string ResultMessage(std::uint8_t code);

}  // namespace px800::link
