#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "view/Signal.hpp"

namespace px800::view {

// A hex grid as a model: a header row, then rows computed on demand, so a 4-MiB image shows
// at once. Row r holds 16 bytes from an address.
class HexView {
 public:
  static constexpr std::size_t kColumns = 16;

  struct Row {
    std::string Address;                      // "0x%08X"
    std::array<std::string, kColumns> Cells;  // "%02X" each; empty past the data
    std::string Characters;                   // bytes below 0x20 or above 0x7F as "."
  };

  // Gives the bytes of one row: the row's address and whether each byte exists.
  struct RowBytes {
    std::uint32_t Address = 0;
    std::array<std::uint8_t, kColumns> Bytes{};
    std::size_t Count = kColumns;  // bytes that exist, from the first
  };
  using RowSource = std::function<RowBytes(std::size_t row)>;

  // The header cells of columns 1..16: "  0" .. "  F".
  static const std::array<std::string, kColumns>& Header();

  // Back to the header row alone.
  void Clear();
  void Show(std::size_t rows, RowSource source);

  std::size_t RowCount() const { return rows_; }
  Row RowAt(std::size_t row) const;  // throws std::out_of_range past the last row
  RowBytes BytesAt(std::size_t row) const;
  // The row that shows an address; nothing when no row does.
  std::optional<std::size_t> RowOf(std::uint32_t address) const;

  Signal<> Changed;

 private:
  std::size_t rows_ = 0;
  RowSource source_;
};

}  // namespace px800::view
