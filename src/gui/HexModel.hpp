#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include <optional>

#include "view/HexView.hpp"

class QLineEdit;
class QTableView;

namespace px800::gui {

// A hex grid of the core as a table model: the address, sixteen bytes and their characters
// per row, rows computed when the view asks for them.
class HexModel : public QAbstractTableModel {
 public:
  static constexpr int kAddressColumn = 0;
  static constexpr int kCharactersColumn = 17;

  HexModel(view::HexView& view, QObject* parent);
  ~HexModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const view::HexView::Row& RowAt(int row) const;

  view::HexView& view_;
  int connection_ = 0;
  // The row last asked for: the view asks for its cells one by one.
  mutable std::optional<std::pair<int, view::HexView::Row>> cached_;
};

// A page with a hex grid and a "Go to address" field.
class HexPage : public QWidget {
 public:
  HexPage(view::HexView& view, QWidget* parent);
  ~HexPage() override;
  QTableView* Table() const { return table_; }
  // What the "Go to address" field suggests when empty.
  QString Hint() const;
  HexModel* Model() const { return model_; }
  // Shows the row of an address typed as the dialogs take numbers; false when none shows it.
  bool GoTo(const QString& address);

 private:
  view::HexView& view_;
  HexModel* model_;
  QTableView* table_;
  QLineEdit* goTo_;
  int connection_ = 0;
};

}  // namespace px800::gui
