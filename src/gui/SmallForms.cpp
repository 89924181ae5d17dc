/*
 * Holds the three small dialogs and the picture drawn for the About box. The read-address and
 * offset dialogs bind their edits through bindings_ to the core's dialog objects and close on OK
 * through OkCancelRow. The About box is filled once when it is made, from fixed texts, the build's
 * version and the application folder.
 */
#include "gui/SmallForms.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>
#include <QtGlobal>

#include "gui/FormParts.hpp"
#include "gui/Text.hpp"

#ifndef PX800_VERSION
// Builds that define no version show "unknown".
#define PX800_VERSION "unknown"
#endif

namespace px800::gui {
namespace {

// Our picture: a chip on the socket of a programmer, in the window's colours.
QPixmap ChipPicture(int size) {
  // Everything is measured in units of size / 16, so the drawing scales; at 96 px a unit is 6 px,
  // the board is 84 px square and the dark centre runs from 24 to 72 px.
  QPixmap picture(size, size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal unit = size / 16.0;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x2E, 0x9D, 0x48));
  painter.drawRoundedRect(QRectF(unit, unit, 14 * unit, 14 * unit), 2 * unit, 2 * unit);
  painter.setBrush(QColor(0xE0, 0xE0, 0xE0));
  // Four pins per side, at 4.5, 6.5, 8.5 and 10.5 units: 27, 39, 51 and 63 px at size 96.
  for (int i = 0; i < 4; ++i) {  // the pins
    const qreal at = (4.5 + 2 * i) * unit;
    painter.drawRect(QRectF(at, 2.5 * unit, unit, 1.5 * unit));
    painter.drawRect(QRectF(at, 12 * unit, unit, 1.5 * unit));
    painter.drawRect(QRectF(2.5 * unit, at, 1.5 * unit, unit));
    painter.drawRect(QRectF(12 * unit, at, 1.5 * unit, unit));
  }
  painter.setBrush(QColor(0x26, 0x32, 0x38));
  painter.drawRoundedRect(QRectF(4 * unit, 4 * unit, 8 * unit, 8 * unit), unit / 2, unit / 2);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  // Two units, truncated to whole pixels: 12 px at size 96.
  font.setPixelSize(static_cast<int>(2 * unit));
  painter.setFont(font);
  painter.drawText(QRectF(4 * unit, 4 * unit, 8 * unit, 8 * unit), Qt::AlignCenter,
                   QStringLiteral("PX\n800"));
  return picture;
}

}  // namespace

ReadAddressForm::ReadAddressForm(app::ReadAddressDialog& dialog, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("TSetAddressForm"));
  setWindowTitle(QShown(app::ReadAddressDialog::kCaption));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  AddEditRow(bindings_, grid, dialog.EditAddr, "EditAddr", 12);
  auto* caption = new QLabel(this);
  count_ = new QSpinBox(this);
  count_->setObjectName(QStringLiteral("SpinEditRD"));
  // A count typed outside the range becomes the nearer end of it.
  count_->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  bindings_.Spin(dialog.SpinEditRD, count_, caption);
  grid->addWidget(caption, grid->rowCount(), 0);
  // Adding the caption grew rowCount(), so rowCount() - 1 is the caption's row and the spin box
  // goes beside it.
  grid->addWidget(count_, grid->rowCount() - 1, 1);
  layout->addLayout(OkCancelRow(this, "BitBtnOK", [this, &dialog] {
    count_->interpretText();  // a count still being typed
    // accept() follows whatever BitBtnOKClick did with the values, so OK always closes the dialog.
    dialog.BitBtnOKClick();
    accept();
  }));
}

OffsetForm::OffsetForm(app::OffsetDialog& dialog, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TFormOfsAddr"));
  setWindowTitle(QShown(app::OffsetDialog::kCaption));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  AddEditRow(bindings_, grid, dialog.EditOfsAddr, "EditOfsAddr", 12);
  layout->addLayout(OkCancelRow(this, "BitBtn1", [this] { accept(); }));
}

AboutForm::AboutForm(const std::filesystem::path& appDir, const std::string& source,
                     QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("TAboutForm"));
  setWindowTitle(Q(app::AboutInfo::kCaption));
  auto* layout = new QGridLayout(this);
  auto* picture = new QLabel(this);
  picture->setPixmap(ChipPicture(96));
  layout->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop);
  auto* product = new QLabel(Q(app::AboutInfo::kProduct), this);
  product->setObjectName(QStringLiteral("ProductName"));
  QFont big = product->font();
  big.setBold(true);
  // The product name is bold and 1.4 times the label's usual size.
  big.setPointSizeF(big.pointSizeF() * 1.4);
  product->setFont(big);
  layout->addWidget(product, 0, 1);
  const QString folder = Q(appDir.string());
  // The text is HTML: every inserted value is escaped so a folder with < or & shows as written,
  // and the link target is the folder's fully encoded file URL; the source is appended in
  // parentheses only when it is not empty.
  auto* details = new QLabel(
      QStringLiteral("%1<br><br>"
                     "px800, the free host program for PX800LTR gang programmers: "
                     "program %2, Qt %3.<br>"
                     "Application folder: <a href=\"%4\">%5</a>%6")
          .arg(Q(app::AboutInfo::kVersion).toHtmlEscaped(), QStringLiteral(PX800_VERSION),
               QString::fromLatin1(qVersion()),
               QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded).toHtmlEscaped(),
               folder.toHtmlEscaped(),
               source.empty() ? QString() : QStringLiteral(" (%1)").arg(Q(source).toHtmlEscaped())),
      this);
  details->setObjectName(QStringLiteral("Details"));
  details->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // Together with TextBrowserInteraction, a click on the folder link hands the URL to the desktop
  // to open.
  details->setOpenExternalLinks(true);
  details->setWordWrap(true);
  details->setMinimumWidth(420);
  layout->addWidget(details, 1, 1);
  auto* buttons = OkCancelRow(this, "BitBtn1", [this] { accept(); });
  // The buttons span both columns under the picture and the text.
  layout->addLayout(buttons, 2, 0, 1, 2);
}

}  // namespace px800::gui
