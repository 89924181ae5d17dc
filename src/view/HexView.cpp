/*
 * Models a hex grid whose rows are fetched from a caller-supplied function only when asked. The
 * row count and the source together define the content; Show and Clear replace both and emit
 * Changed.
 */
#include "view/HexView.hpp"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

namespace px800::view {

const std::array<std::string, HexView::kColumns>& HexView::Header() {
  // Built on the first call and shared by every later one.
  static const auto header = [] {
    std::array<std::string, kColumns> cells;
    for (std::size_t k = 0; k < kColumns; ++k) cells[k] = fmt::format("  {:X}", k);
    return cells;
  }();
  return header;
}

void HexView::Clear() {
  rows_ = 0;
  source_ = nullptr;
  Changed.Emit();
}

void HexView::Show(std::size_t rows, RowSource source) {
  // A null source yields zero rows, so BytesAt is never able to call an empty function.
  rows_ = source ? rows : 0;
  source_ = std::move(source);
  Changed.Emit();
}

HexView::RowBytes HexView::BytesAt(std::size_t row) const {
  if (row >= rows_) throw std::out_of_range("no hex view row " + std::to_string(row));
  return source_(row);
}

// Rows follow each other 16 bytes apart from the first row's address.
std::optional<std::size_t> HexView::RowOf(std::uint32_t address) const {
  if (rows_ == 0) return std::nullopt;
  const std::uint32_t first = BytesAt(0).Address;
  if (address < first) return std::nullopt;
  // With a first row address of 0x1000, address 0x1025 falls in row 2, since 0x25 / 16 = 2.
  const std::size_t row = (address - first) / kColumns;
  if (row >= rows_) return std::nullopt;
  return row;
}

HexView::Row HexView::RowAt(std::size_t row) const {
  const RowBytes bytes = BytesAt(row);
  Row out;
  out.Address = fmt::format("0x{:08X}", bytes.Address);
  // Cells past Count stay empty and add no character, so a short last row gives a shorter
  // Characters string.
  for (std::size_t k = 0; k < bytes.Count && k < kColumns; ++k) {
    const std::uint8_t b = bytes.Bytes[k];
    out.Cells[k] = fmt::format("{:02X}", b);
    out.Characters += (b < 0x20 || b > 0x7F) ? '.' : static_cast<char>(b);
  }
  return out;
}

}  // namespace px800::view
