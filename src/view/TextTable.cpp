/*
 * Holds a table's rows and its chosen row, emitting Changed only when one of them really changes.
 */
#include "view/TextTable.hpp"

#include <algorithm>

namespace px800::view {

void TextTable::SetRows(std::vector<Row> rows) {
  // Clamps to the new last row: row 4 chosen with 3 rows left gives 2, and no rows gives -1.
  const int current = std::min(current_, static_cast<int>(rows.size()) - 1);
  if (rows == rows_ && current == current_) return;
  rows_ = std::move(rows);
  current_ = current;
  Changed.Emit();
}

void TextTable::SetCurrent(int row) {
  const int current = row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1;
  if (current == current_) return;
  current_ = current;
  Changed.Emit();
}

}  // namespace px800::view
