#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace px800::cli {

// A password or passphrase: typed without echo when in is std::cin and the standard input is a
// terminal (twice when twice, and both must agree; what names it in the prompt, "New engineer
// password"), else one line of in (echo SECRET | px800-cli ...). Nothing when none came; the
// reason, ending in "nothing changed", is on err.
std::optional<std::string> ReadSecret(std::istream& in, std::ostream& err, std::string_view what,
                                      bool twice);

}  // namespace px800::cli
