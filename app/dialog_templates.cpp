/*
 * Holds the layout of each dialog as a constant table of controls, and wraps each table in a
 * DialogTemplate with its number, caption, size and point size. BuildDialog walks a table from top
 * to bottom, so the order of the rows decides the tab order, which radio group a button joins and
 * the index of an unnamed control in statics. The IDs tie a row to the code that reads it:
 * changing the kind of a row also affects the casts made in its dialog.
 */
#include "app/dialog_templates.h"

#include "window/control_ids.h"
#include "window/option_rules.h"

namespace tarnwick {
namespace {

using K = ControlKind;
// Rows marked S are left out of byId, so looking up their ID finds nothing; they are reached by
// position in statics.
constexpr int S = kStaticId;

// Main window: the labels stand right before their controls.
constexpr ControlTemplate kMainControls[] = {
    {S, K::kGroupBox, u"", 4, 0, 343, 80},
    // The status line starts with the notice: use the Help menu for feedback and questions.
    {ctl::kStatus, K::kStatusLine, u"如有疑问，可通过帮助菜单反馈与咨询 （Tarnwick 开源项目）", 10,
     10, 333, 11},
    {S, K::kStatic, u"网址：", 8, 44, 32, 8},
    {ctl::kPageUrl, K::kEdit, u"", 41, 42, 255, 12},  // first in the tab order: the focus
    {ctl::kDownloadButton, K::kDefaultButton, u"下  载", 296, 43, 47, 12},
    {S, K::kStatic, u"保存路径：", 7, 63, 34, 8},
    {ctl::kSavePath, K::kEdit, u"", 41, 61, 255, 12},
    {ctl::kBrowseSavePath, K::kPushButton, u"设置", 296, 61, 22, 12},
    {ctl::kOpenSavePath, K::kPushButton, u"打开", 321, 61, 22, 12},
    {S, K::kStatic, u"类型：", 8, 29, 32, 8},
    {ctl::kTypeList, K::kDropList, nullptr, 41, 27, 302, 200},
    {S, K::kGroupBox, u"网页范围(只下载一页时，不用设置该项)", 4, 83, 343, 69},
    {ctl::kRangeHelp, K::kLink, u"说明", 325, 83, 17, 9},
    {S, K::kStatic, u"从", 12, 96, 12, 8},
    {ctl::kRangeFrom, K::kEdit, u"", 26, 94, 21, 12},
    {S, K::kStatic, u"到", 53, 96, 12, 8},
    {ctl::kRangeTo, K::kEdit, u"", 67, 94, 21, 12},
    {S, K::kStatic, u"通配符长度：", 100, 96, 54, 8},
    {ctl::kWildcardWidth, K::kEdit, u"", 155, 94, 26, 12},
    {S, K::kStatic, u"(0~255)", 184, 96, 34, 8},
    {S, K::kStatic, u"下一页：", 240, 96, 30, 8},
    {ctl::kFollowNext, K::kEdit, u"", 272, 94, 26, 12},
    {S, K::kStatic, u"页", 301, 96, 12, 8},
    {S, K::kStatic, u"预览：", 9, 109, 40, 8},
    {ctl::kRangePreview, K::kMultiLineEdit, u"", 9, 119, 333, 28},
    {S, K::kGroupBox, u"参数设置", 4, 155, 343, 142},
    {ctl::kResetRule, K::kLink, u"重置", 209, 155, 17, 9},
    {ctl::kDeleteRule, K::kLink, u"删除设置", 245, 155, 31, 9},
    {ctl::kModifyRule, K::kLink, u"修改设置", 279, 155, 31, 9},
    {ctl::kAddRule, K::kLink, u"增加设置", 313, 155, 31, 9},
    {S, K::kStatic, u"网址前面的关键字", 9, 169, 60, 8},
    {ctl::kStart, K::kEdit, u"", 70, 167, 75, 12},
    {S, K::kStatic, u"(*)", 147, 169, 12, 8},
    {S, K::kStatic, u"网址后面的关键字", 162, 169, 60, 8},
    {ctl::kEnd, K::kEdit, u"", 223, 167, 75, 12},
    {S, K::kStatic, u"(*)", 300, 169, 12, 8},
    {S, K::kStatic, u"只下载包含关键字", 9, 187, 60, 8},
    {ctl::kInclude, K::kEdit, u"", 70, 185, 217, 12},
    {S, K::kStatic, u"的网址", 290, 187, 30, 8},
    {S, K::kStatic, u"不下载包含关键字", 9, 206, 60, 8},
    {ctl::kExclude, K::kEdit, u"", 70, 204, 217, 12},
    {S, K::kStatic, u"的网址", 290, 206, 30, 8},
    {S, K::kStatic, u"将网址中的", 9, 223, 60, 8},
    {ctl::kOld, K::kEdit, u"", 70, 221, 75, 12},
    {S, K::kStatic, u"替换为", 190, 224, 32, 8},
    {ctl::kNew, K::kEdit, u"", 223, 222, 86, 12},
    {S, K::kStatic, u"HTML开始关键字", 9, 241, 60, 8},
    {ctl::kHtmlStart, K::kEdit, u"", 70, 239, 75, 12},
    {S, K::kStatic, u"HTML结束关键字", 162, 241, 60, 8},
    {ctl::kHtmlEnd, K::kEdit, u"", 223, 239, 86, 12},
    {S, K::kStatic, u"预览：", 9, 255, 40, 8},
    {ctl::kFilterPreview, K::kMultiLineEdit, u"", 9, 265, 333, 28},
};

// The blank second line carries no ID, so it is found as statics[1], right after the icon. The
// version line has an ID and does not count; an S row inserted above the blank line would shift
// the index.
constexpr ControlTemplate kAboutControls[] = {
    {S, K::kIcon, nullptr, 14, 14, 20, 20},
    {about::kVersion, K::kStatic, u"", 42, 14, 114, 8},
    {S, K::kStatic, u"", 42, 26, 114, 8},
    {about::kOk, K::kDefaultButton, u"确定", 113, 41, 50, 14},
};

// The two kGroupStart flags give radioGroups[0] for the file name and radioGroups[1] for the
// album, and FileNameSettingsDialog reads them by that index. Without the second flag the album
// radios would join the first group, and picking one would clear the file name choice. The
// disabled radio also belongs to the first group: the user cannot pick it, but code can still
// check it.
constexpr ControlTemplate kFileNameControls[] = {
    {S, K::kGroupBox, u"文件名", 7, 7, 270, 52},
    {S, K::kStatic, u"前缀", 14, 22, 18, 8},
    {file_name_settings::kNamePrefix, K::kEdit, u"", 34, 20, 56, 12},
    {file_name_settings::kNameBySequence, K::kRadio, u"序号", 96, 21, 30, 10, kGroupStart},
    {file_name_settings::kNameBySequenceAlt, K::kRadio, u"序号", 128, 21, 30, 10, kDisabled},
    {file_name_settings::kNameByAddress, K::kRadio, u"网址", 160, 21, 30, 10},
    {S, K::kStatic, u"后缀", 194, 22, 18, 8},
    {file_name_settings::kNameSuffix, K::kEdit, u"", 214, 20, 56, 12},
    {S, K::kStatic, u"将文件名中的", 14, 40, 50, 8},
    {file_name_settings::kNameFind, K::kEdit, u"", 66, 38, 80, 12},
    {S, K::kStatic, u"替换为", 150, 40, 28, 8},
    {file_name_settings::kNameReplace, K::kEdit, u"", 180, 38, 90, 12},
    {S, K::kGroupBox, u"相册路径(相册名)", 7, 64, 270, 36},
    {S, K::kStatic, u"前缀", 14, 80, 18, 8},
    {file_name_settings::kAlbumPrefix, K::kEdit, u"", 34, 78, 56, 12},
    {file_name_settings::kAlbumByName, K::kRadio, u"相册名", 96, 79, 40, 10, kGroupStart},
    {file_name_settings::kAlbumNone, K::kRadio, u"无", 138, 79, 30, 10},
    {S, K::kStatic, u"后缀", 194, 80, 18, 8},
    {file_name_settings::kAlbumSuffix, K::kEdit, u"", 214, 78, 56, 12},
    {file_name_settings::kHelpLink, K::kLink, u"前后缀说明", 7, 109, 50, 9},
    {file_name_settings::kOk, K::kDefaultButton, u"确 定", 227, 106, 50, 14},
};

// The limits in the labels are only text: the builder makes plain edits that take any input, and
// DownloadSettingsDialog passes it unparsed to MainWindowCore.
constexpr ControlTemplate kDownloadParamsControls[] = {
    {S, K::kGroupBox, u"下载参数设置", 7, 7, 146, 86},
    {S, K::kStatic, u"线程数(1~15)：", 15, 21, 64, 8},
    {download_settings::kThreadCount, K::kEdit, u"", 80, 19, 60, 12},
    {S, K::kStatic, u"超时(S, >=10)：", 15, 37, 64, 8},
    {download_settings::kTimeoutSec, K::kEdit, u"", 80, 35, 60, 12},
    {S, K::kStatic, u"图片最小值(K)：", 15, 53, 64, 8},
    {download_settings::kMinSizeK, K::kEdit, u"", 80, 51, 60, 12},
    {S, K::kStatic, u"图片最大值(K)：", 15, 69, 64, 8},
    {download_settings::kMaxSizeK, K::kEdit, u"", 80, 67, 60, 12},
    {download_settings::kOk, K::kDefaultButton, u"确 定", 103, 99, 50, 14},
};

// The address list is a multi-line edit, so Enter in it starts a new line instead of pressing the
// default button, and Tab leaves it. Its 36 units are four and a half character heights, as one
// height is 8 units.
constexpr ControlTemplate kDaemonSettingsControls[] = {
    {S, K::kGroupBox, u"aria2 守护进程（aria2c --enable-rpc）", 7, 7, 266, 126},
    {S, K::kStatic, u"JSON-RPC 地址（每行一个，如 http://127.0.0.1:6800/jsonrpc）：", 15, 20, 250,
     8},
    {daemon_settings::kDaemons, K::kMultiLineEdit, u"", 15, 30, 250, 36},
    {S, K::kStatic, u"密钥 (--rpc-secret)：", 15, 73, 70, 8},
    {daemon_settings::kSecret, K::kEdit, u"", 88, 71, 120, 12},
    {daemon_settings::kClearSecret, K::kCheckBox, u"清除密钥", 214, 72, 52, 10},
    {S, K::kStatic, u"文件夹对应：", 15, 91, 70, 8},
    {daemon_settings::kFolderMap, K::kEdit, u"", 88, 89, 177, 12},
    {daemon_settings::kInsecure, K::kCheckBox, u"接受无法验证的证书（自签名）", 15, 110, 200, 10},
    {daemon_settings::kOk, K::kDefaultButton, u"确 定", 223, 139, 50, 14},
};

// The text area ends where the button starts, at 7 + 58 = 65. At 8 units per character height that
// leaves room for about seven wrapped lines.
constexpr ControlTemplate kNoticeBoxControls[] = {
    {notice_box::kText, K::kCenteredStatic, u"", 7, 7, 249, 58},
    {notice_box::kOk, K::kDefaultButton, u"确定", 206, 65, 50, 14},
};

// The browser (1025) fills the rest of the login dialog; the dialog places it itself (it is
// not a control the builder knows).
constexpr ControlTemplate kLoginDialogControls[] = {
    {S, K::kStatic, u"网址：", 2, 4, 24, 9},
    {login_dialog::kAddress, K::kEdit, u"", 27, 2, 410, 12},
    {login_dialog::kOpen, K::kDefaultButton, u"打开", 438, 1, 32, 14},
};

// The button is a kPushButton, so the builder gives this dialog no default button, and Enter in
// the name field does not press it by that route.
constexpr ControlTemplate kAddRuleSetControls[] = {
    {add_rule_set::kName, K::kEdit, u"", 7, 7, 139, 13},
    {add_rule_set::kOk, K::kPushButton, u"确定", 148, 6, 25, 14},
};

}  // namespace

// Each of these functions returns a reference to a static built on the first call, and its span
// points at a constant table, so callers may keep both. With base units of 7 by 16 pixels, this
// window becomes (351 * 7 + 2) / 4 = 614 by (315 * 16 + 4) / 8 = 630 pixels.
const DialogTemplate& MainWindowTemplate() {
  static const DialogTemplate dialog{102, u"Tarnwick", 351, 315, 9, kMainControls};
  return dialog;
}

// The size follows from the button: 113 + 50 and 41 + 14 each leave 7 units to the edge.
const DialogTemplate& AboutTemplate() {
  static const DialogTemplate dialog{100, u"关于", 170, 62, 9, kAboutControls};
  return dialog;
}

// The width is the frames' right edge, 7 + 270 = 277, plus a margin of 7; widening a row beyond
// that means changing both.
const DialogTemplate& FileNameSettingsTemplate() {
  static const DialogTemplate dialog{130, u"设置", 284, 127, 9, kFileNameControls};
  return dialog;
}

// The OK button ends at 153 by 113, which leaves the same margin of 7 on the right and below.
const DialogTemplate& DownloadSettingsTemplate() {
  static const DialogTemplate dialog{131, u"设置", 160, 120, 9, kDownloadParamsControls};
  return dialog;
}

// The frame and the OK button share the right edge at 273, so a wider address list has to move
// both and the 280 here.
const DialogTemplate& DaemonSettingsTemplate() {
  static const DialogTemplate dialog{135, u"aria2 守护进程设置",  280, 160,
                                     9,   kDaemonSettingsControls};
  return dialog;
}

// The point size of 8 also shrinks the layout, since the units are measured from the font: equal
// unit counts give fewer pixels than at 9 points.
const DialogTemplate& NoticeBoxTemplate() {
  static const DialogTemplate dialog{132, u"Tarnwick", 263, 86, 8, kNoticeBoxControls};
  return dialog;
}

// The size must agree with the browser's rectangle in login_dialog: 17 + 364 = 381 high and 470
// wide. The caption is the user's instruction to close the dialog by hand after logging in.
const DialogTemplate& LoginDialogTemplate() {
  static const DialogTemplate dialog{
      login_dialog::kTemplate, u"登录成功后手动关闭对话框", 470, 381, 9, kLoginDialogControls};
  return dialog;
}

// The table has no label, so the caption is what tells the user to type the name of the type to
// save as.
const DialogTemplate& AddRuleSetTemplate() {
  static const DialogTemplate dialog{
      134, u"在此输入你要保存为的类型名", 180, 28, 8, kAddRuleSetControls};
  return dialog;
}

}  // namespace tarnwick
