#pragma once

#include <QDialog>

#include "gui/Binding.hpp"
#include "optionbytes/Editor.hpp"

class QGridLayout;
class QLabel;
class QMenu;

namespace px800::gui {

// The option-byte editor of one family ("Config N32xx Option Byte Wizard") over its model:
// the level, the USER bits as radio pairs, the Data and WRP bytes bit by bit with the "0"/"1"
// pop-up menu, and (N32x, G43x) the USER2 group. Every change goes into the image at once; OK
// keeps the edits, Cancel, Escape and the close box put the image back as it was at opening.
class OptionByteForm : public QDialog {
 public:
  OptionByteForm(optionbytes::OptionByteEditor& editor, QWidget* parent = nullptr);

  void reject() override;

 private:
  QLabel* ValuePanel(view::Control& control, std::string_view name);
  void AddRadioRow(QGridLayout* grid, int row, optionbytes::OptionByteEditor::RadioPair& pair,
                   std::size_t index);
  void AddBitRow(QGridLayout* grid, int row, std::size_t index);
  QWidget* BuildUser2Group();

  optionbytes::OptionByteEditor& editor_;
  QMenu* bitMenu_ = nullptr;
  Bindings bindings_;
};

}  // namespace px800::gui
