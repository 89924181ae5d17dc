/*
 * Turns the images into what the window shows. ShowFlashSummary stores the flash CRC and sum in
 * the job and writes the summary memo and the status bar. ShowFlashView and ShowEepRows hand the
 * hex viewers a row callback instead of copying the rows up front. ShowDataView picks the OTP
 * page, the EEPROM page or no data page. Refresh runs the summary over the whole flash and, when
 * asked, the grids.
 */
#include "app/ImageViews.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/texts.hpp"
#include "data/Checksums.hpp"

namespace px800::app {

void ImageViews::ShowFlashSummary(std::uint32_t from, std::uint32_t to) {
  const std::uint32_t start = target_.FlashStart;
  // from and to are absolute addresses, turned into image indexes by subtracting FlashStart, so
  // callers pass addresses at or above FlashStart.
  job_.FlashCrc = data::DataCrc16(images_.FlashImage, from - start, to - start);
  job_.ChipSum = data::DataSum32(images_.FlashImage, from - start, to - start);

  view::InfoMemo& memo = view_.memo;
  memo.Append("");
  memo.Append(fmt::format(texts::kFlashFirst, start));
  memo.Append(fmt::format(texts::kFlashLast, start + target_.FlashSizeKB * 1024u - 1));
  if (job_.FileFromObject) {
    memo.Append("");
    memo.Append(fmt::format(texts::kFileFirst, job_.FileFirst));
    memo.Append(fmt::format(texts::kFileLast, job_.FileLast));
  }
  memo.Append("");
  memo.Append(fmt::format(texts::kFlashCrc, job_.FlashCrc));
  memo.Append(fmt::format(texts::kFlashAcc, job_.ChipChecksum()));
  if (target_.EepSize != 0) {
    memo.Append("");
    memo.Append(fmt::format(texts::kEepFirst, target_.EepStart));
    memo.Append(fmt::format(texts::kEepLast, target_.EepEnd));
  }
  memo.Append("");
  memo.Append(fmt::format(texts::kDataEnd, target_.FlashEnd));

  view_.controls.StatusBar[0].SetText(fmt::format(texts::kStatusFileSum, job_.FileChecksum()));
  view_.controls.StatusBar[1].SetText(fmt::format(texts::kStatusChipSum, job_.ChipChecksum()));
}

void ImageViews::ShowFlashView(std::uint32_t from, std::uint32_t to) {
  // The range is shown as whole 16-byte rows: 0x08000000..0x080000FF is 256 bytes, which makes 16
  // rows.
  const std::size_t length = std::size_t{to} + 1 - from;
  const std::size_t rows = to < from ? 0 : (length + 15) / 16;
  const std::uint32_t firstAddress = from & ~0xFu;
  const std::size_t firstIndex = (std::size_t{from - target_.FlashStart} / 16) * 16;
  const data::Images::FlashBuffer& flash = images_.FlashImage;
  // The lambda captures flash by reference, so each row is read from the image at the time the
  // viewer calls it. Rows past the image's end come back with Count 0.
  view_.controls.HexViewer.Show(rows, [&flash, firstAddress, firstIndex](std::size_t r) {
    view::HexView::RowBytes row;
    row.Address = firstAddress + static_cast<std::uint32_t>(16 * r);
    const std::size_t index = firstIndex + 16 * r;
    row.Count = index < flash.size() ? std::min<std::size_t>(16, flash.size() - index) : 0;
    std::copy_n(flash.begin() + static_cast<std::ptrdiff_t>(std::min(index, flash.size())),
                row.Count, row.Bytes.begin());
    return row;
  });
}

void ImageViews::ShowDataView() {
  if (target_.HasOtp) {
    ShowOtpView();
    return;
  }
  if (target_.EepSize == 0) {
    view_.controls.TabSheetEEP.SetVisible(false);
    return;
  }
  ShowEepRows(target_.EepStart);
}

void ImageViews::ShowEepRows(std::uint32_t firstAddress) {
  view::MainControls& c = view_.controls;
  c.TabSheetEEP.SetText(std::string(texts::kOtpPage));
  c.TabSheetEEP.SetVisible(true);
  const auto& eep = images_.EepImage;
  // Only whole 16-byte rows are shown, and never more than the image holds: an EepSize of 100
  // gives 6 rows, and the last 4 bytes are left out.
  c.EEPDataView.Show(
      std::min<std::size_t>(target_.EepSize, eep.size()) / 16, [&eep, firstAddress](std::size_t r) {
        view::HexView::RowBytes row;
        row.Address = firstAddress + static_cast<std::uint32_t>(16 * r);
        std::copy_n(eep.begin() + static_cast<std::ptrdiff_t>(16 * r), 16, row.Bytes.begin());
        return row;
      });
}

void ImageViews::ShowOtpView() {
  const std::uint32_t last = target_.EepSize - 1u;  // no range when the chip has no data area
  job_.OtpCrc = data::DataCrc16(images_.EepImage, 0, last);
  // Only the low 16 bits of the 32-bit sum are kept as the OTP sum.
  job_.OtpSum = static_cast<std::uint16_t>(data::DataSum32(images_.EepImage, 0, last));
  view_.log.LogLine(fmt::format(texts::kOtpCrc, job_.OtpCrc));
  view_.log.LogLine(fmt::format(texts::kOtpAcc, job_.OtpSum));
  ShowEepRows(0);  // the OTP's rows are numbered from 0
}

void ImageViews::Refresh(bool withGrids) {
  ShowFlashSummary(target_.FlashStart, target_.FlashEnd);
  if (withGrids) {
    ShowFlashView(target_.FlashStart, target_.FlashEnd);
    ShowDataView();
  }
  // The first page is brought to the front after every refresh, whatever page was showing before.
  view_.controls.ViewPageCtrl.SetItemIndex(0);
}

}  // namespace px800::app
