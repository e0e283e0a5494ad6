#include "extract/link_extractor.h"

#include "extract/control_ids.h"
#include "extract/text_toolkit.h"

namespace tarnwick {

namespace {

void TakeAlbumName(std::u16string_view pageAddress, std::u16string& text,
                   std::u16string& albumName) {
  albumName = TakeBetween(text, u"<title>", u"</title>");
  CleanFileName(albumName, false);
  if (albumName.empty()) {
    albumName = std::u16string(pageAddress);
    SanitizeAddressName(albumName);
    CleanFileName(albumName, true);
  }
}

}  // namespace

std::vector<std::u16string> ExtractPage(std::u16string_view pageAddress, std::u16string& text,
                                        const RuleSet& rule, std::u16string& albumName) {
  if (albumName.empty()) {
    TakeAlbumName(pageAddress, text, albumName);
  }
  if (!rule.htmlstart.empty()) {
    CutAfter(text, rule.htmlstart);
  }
  if (!rule.htmlend.empty()) {
    CutBefore(text, rule.htmlend);
  }

  std::vector<std::u16string> addresses;
  const std::vector<std::u16string> pieces = SplitByKeyword(text, rule.kstart);
  for (size_t i = 1; i < pieces.size(); ++i) {
    const std::u16string_view piece = pieces[i];
    const size_t end = piece.find(rule.kend);
    const std::u16string_view cut =
        end == std::u16string_view::npos ? std::u16string_view() : piece.substr(0, end);
    std::u16string address = ResolveAddress(pageAddress, cut);
    if (!rule.kinclude.empty() && address.find(rule.kinclude) == std::u16string::npos) {
      continue;
    }
    if (!rule.kexclude.empty() && address.find(rule.kexclude) != std::u16string::npos) {
      continue;
    }
    ReplaceAlternatives(address, rule.kold, rule.knew);
    addresses.push_back(std::move(address));
  }
  return addresses;
}

void RefreshFilterPreview(WindowOps& window) {
  const std::u16string kstart = window.GetText(ctl::kStart);
  const std::u16string kend = window.GetText(ctl::kEnd);
  const std::u16string kinclude = window.GetText(ctl::kInclude);
  const std::u16string kexclude = window.GetText(ctl::kExclude);
  const auto shape = [&](std::u16string_view middle) {
    return kstart + u"http://***********" + std::u16string(middle) + u"***********" + kend;
  };
  std::u16string preview = u"将要被下载的网址格式：" + shape(kinclude);
  if (!kexclude.empty()) {
    preview += u"\r\n将要被过滤的网址格式：" + shape(kexclude);
  }
  window.SetText(ctl::kFilterPreview, preview);
}

}  // namespace tarnwick
