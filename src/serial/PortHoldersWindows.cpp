#include "serial/PortHolders.hpp"

namespace px800::serial {

// Windows shows no process's open files without administrator tools, and needs no look: it
// gives a COM port to one process at a time, so opening a held port fails by itself and says
// the port is busy.
std::optional<PortHolder> FindOtherHolder(const std::string&, const std::filesystem::path&) {
  return std::nullopt;
}

}  // namespace px800::serial
