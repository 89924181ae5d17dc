/*
 * Builds the serial-rule group on the serial-number page over app::SerialRulePage: caption and
 * value label rows, two fixed-height tables, buttons that call the page's click handlers, the
 * reuse check box and the block spin box. A running row counter places each item under the one
 * before it; tables, the leases caption, the button row and the check box span both columns.
 */
#include "gui/SerialRuleGroup.hpp"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "gui/Text.hpp"
#include "gui/texts.hpp"

namespace px800::gui {
namespace {

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A table bound to its texts, as tall as rows of them, its columns as wide as their texts.
QTableWidget* SmallTable(Bindings& bindings, view::TextTable& texts, const char* name, int rows,
                         QWidget* parent) {
  auto* table = Named(new QTableWidget(parent), name);
  bindings.Table(texts, table);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // With no horizontal scroll bar, none can take height from the fixed rows.
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The height fits the header and exactly the given number of rows; with a 25 px header, 30 px
  // rows and a 1 px frame, five rows give 25 + 150 + 2 = 177 px.
  const int height = table->horizontalHeader()->sizeHint().height() +
                     rows * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth();
  table->setFixedHeight(height);
  return table;
}

}  // namespace

SerialRuleGroup::SerialRuleGroup(app::SerialRulePage& page, QWidget* parent) : QGroupBox(parent) {
  setObjectName(QStringLiteral("GroupBoxRule"));
  bindings_.Group(page.GroupBoxRule, this);
  auto* grid = new QGridLayout(this);
  grid->setColumnStretch(1, 1);
  int row = 0;
  // The caption is aligned to the top so it stays beside the first line of a wrapped value; row++
  // moves the next item down.
  const auto figure = [&](view::Control& control, const char* name) {
    auto* caption = new QLabel(this);
    auto* value = Named(new QLabel(this), name);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bindings_.Label(control, value, caption);
    grid->addWidget(caption, row, 0, Qt::AlignTop);
    grid->addWidget(value, row++, 1);
    return value;
  };
  figure(page.RuleFileName, "RuleFileName");
  figure(page.RuleSequence, "RuleSequence");
  // Five rows for the fields here, three for the leases below.
  grid->addWidget(SmallTable(bindings_, page.RuleFields, "RuleFields", 5, this), row++, 0, 1, 2);
  figure(page.RuleNextIndex, "RuleNextIndex");
  QLabel* bytes = figure(page.RuleNextBytes, "RuleNextBytes");
  // A fixed-pitch font keeps the next number's bytes in columns.
  bytes->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  figure(page.RuleListLeft, "RuleListLeft");
  figure(page.RuleCounts, "RuleCounts");
  // A fixed caption, not bound to the page.
  grid->addWidget(new QLabel(QShown(texts::kOpenLeases), this), row++, 0, 1, 2);
  grid->addWidget(SmallTable(bindings_, page.RuleLeases, "RuleLeases", 3, this), row++, 0, 1, 2);

  auto* buttons = new QHBoxLayout;
  const auto button = [&](view::Control& control, const char* name, Bindings::Handler clicked) {
    auto* b = Named(new QPushButton(this), name);
    bindings_.Button(control, b, std::move(clicked));
    buttons->addWidget(b);
  };
  button(page.ButtonLoadRule, "ButtonLoadRule", [&page] { page.LoadRuleClick(); });
  button(page.ButtonEditRule, "ButtonEditRule", [&page] { page.EditRuleClick(); });
  button(page.ButtonClearRule, "ButtonClearRule", [&page] { page.ClearRuleClick(); });
  // The stretch keeps the buttons packed at the left.
  buttons->addStretch(1);
  grid->addLayout(buttons, row++, 0, 1, 2);

  auto* reuse = Named(new QCheckBox(this), "ChkBoxReuseSN");
  bindings_.Check(page.ChkBoxReuseSN, reuse);
  grid->addWidget(reuse, row++, 0, 1, 2);
  auto* blockCaption = new QLabel(this);
  auto* block = Named(new QSpinBox(this), "SpinEditBlock");
  // Holding an arrow steps faster the longer it is held.
  block->setAccelerated(true);
  bindings_.Spin(page.SpinEditBlock, block, blockCaption);
  grid->addWidget(blockCaption, row, 0);
  grid->addWidget(block, row++, 1);
}

}  // namespace px800::gui
