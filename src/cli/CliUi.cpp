#include "cli/CliUi.hpp"

namespace px800::cli {

void CliUi::Information(std::string_view text) {
  err_ << text << '\n';
  lastMessage_ = text;
  failed_ = true;  // every information box of the actions here refuses what was asked
}

void CliUi::Error(std::string_view text) {
  err_ << text << '\n';
  lastMessage_ = text;
  failed_ = true;
}

data::BadLineAnswer CliUi::BadObjectLine(std::string_view text) {
  err_ << text << '\n';
  return keepGoing_ ? data::BadLineAnswer::GoOn : data::BadLineAnswer::Stop;
}

std::uint32_t CliUi::BinaryOffset(std::uint32_t) {
  return binaryOffset_;
}

bool CliUi::GoOnAfterDifference(std::string_view text) {
  err_ << text << '\n';
  return goOnAfterDifference_;
}

}  // namespace px800::cli
