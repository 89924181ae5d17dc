#pragma once

#include <string>
#include <vector>

#include "view/Signal.hpp"

namespace px800::view {

// A small table of texts the window shows as it is: column titles, rows of cells and the row
// chosen (-1: none). Rows are few (a rule's fields, a ledger's open leases), so a change
// replaces them all.
class TextTable {
 public:
  using Row = std::vector<std::string>;
  explicit TextTable(std::vector<std::string> columns) : columns_(std::move(columns)) {}

  const std::vector<std::string>& Columns() const { return columns_; }
  const std::vector<Row>& Rows() const { return rows_; }
  int Current() const { return current_; }

  // The chosen row stays where it was, or goes to the last row when fewer are left.
  void SetRows(std::vector<Row> rows);
  // A row past the last, or below 0, is none.
  void SetCurrent(int row);

  Signal<> Changed;

 private:
  std::vector<std::string> columns_;
  std::vector<Row> rows_;
  int current_ = -1;
};

}  // namespace px800::view
