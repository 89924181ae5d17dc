#pragma once

#include <QString>

#include "app/Ui.hpp"

class QWidget;

namespace px800::gui {

// The window's modal questions as Qt message boxes, file dialogs and the window's dialogs. The
// folders the file dialogs last showed are remembered between runs.
class QtUi : public app::Ui {
 public:
  void SetParent(QWidget* parent) { parent_ = parent; }

  void Information(std::string_view text) override;
  void Error(std::string_view text) override;
  data::BadLineAnswer BadObjectLine(std::string_view text) override;
  void ShowOffsetDialog(app::OffsetDialog& dialog) override;
  void ShowReadAddressDialog(app::ReadAddressDialog& dialog) override;
  void ShowFixedDataDialog(app::FixedDataDialog& dialog) override;
  void ShowLogConfigDialog(app::LogConfigDialog& dialog) override;
  std::optional<std::string> OpenFileName(const app::FileDialogSpec& dialog) override;
  std::optional<app::SaveChoice> SaveFileName(const app::FileDialogSpec& dialog) override;
  bool GoOnAfterDifference(std::string_view text) override;
  bool ConfirmIrreversibleLevel(std::string_view text) override;
  bool Confirm(std::string_view text) override;
  void EditOptionBytes(optionbytes::OptionByteEditor& editor) override;
  void EditSerialRule(app::SerialRuleEditor& editor) override;

 private:
  QWidget* Parent() const;

  QWidget* parent_ = nullptr;
};

// "Text|*.a;*.b|Other|*.c" as Qt's "Text (*.a *.b);;Other (*.c)".
QString QtFilter(std::string_view filter);

}  // namespace px800::gui
