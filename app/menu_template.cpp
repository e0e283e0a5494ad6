/*
 * Keeps the main window's menu as a flat table and turns such a table into a menu bar.
 * BuildMenuBar walks the entries once and remembers only the popup it is filling, so the order of
 * the entries decides where an item lands. The result gives the popups by position and the actions
 * by command ID, so a command can be found without searching the menus.
 */
#include "app/menu_template.h"

#include "app/translations.h"

#include <QMenu>

#include "app/widget_window.h"
#include "window/menu_ids.h"

namespace tarnwick {
namespace {

using E = MenuEntryKind;

// The order here is the order on screen and in BuiltMenu::menus, so <导入/导出> is menus[2]. The
// disabled kSpacer entry is nothing but blanks, a gap in the bar.
constexpr MenuEntry kMainMenu[] = {
    {E::kPopup, 0, u"<登录>"},
    {E::kItem, menu::kCustomLogin, u"自定义登录"},
    {E::kEndPopup, 0, nullptr},
    {E::kPopup, 0, u"<设置>"},
    {E::kItem, menu::kDownloadParams, u"下载参数设置"},
    {E::kItem, menu::kFileNameSettings, u"文件名设置"},
    {E::kSeparator, 0, nullptr},
    {E::kItem, menu::kThunderOnly, u"只生成迅雷下载列表"},
    {E::kItem, menu::kAria2Only, u"只生成 aria2 下载列表"},
    {E::kItem, menu::kSourceNameFile, u"生成图片原始名文件"},
    {E::kSeparator, 0, nullptr},
    {E::kItem, menu::kFixOrder, u"修正图片顺序"},
    {E::kItem, menu::kFixFormat, u"修正图片格式"},
    {E::kItem, menu::kOpenFolder, u"下载完成后打开保存路径"},
    {E::kItem, menu::kSendReferer, u"发送来源网址 (Referer)"},
    {E::kItem, menu::kSkipExisting, u"跳过已存在的文件"},
    {E::kItem, menu::kSkipDownloaded, u"跳过已下载过的图片"},
    {E::kItem, menu::kKeepNonPictures, u"保留不是图片的文件"},
    {E::kSeparator, 0, nullptr},
    {E::kItem, menu::kRpcHandoff, u"交给 aria2 守护进程下载"},
    {E::kItem, menu::kRpcSettings, u"aria2 守护进程设置"},
    {E::kEndPopup, 0, nullptr},
    {E::kPopup, 0, u"<导入/导出>", true},
    {E::kItem, menu::kImportDownloadFile, u"导入下载文件并开始下载"},
    {E::kSeparator, 0, nullptr},
    {E::kItem, menu::kExportDownloadFile, u"导出下载文件"},
    {E::kItem, menu::kExportThunderList, u"导出迅雷下载列表"},
    {E::kEndPopup, 0, nullptr},
    {E::kBarCommand, menu::kSpacer, u"             ", true},
    {E::kPopup, 0, u"<帮助>"},
    {E::kItem, menu::kUsage, u"使用说明"},
    {E::kItem, menu::kEnquiry, u"软件咨询"},
    {E::kItem, menu::kFeedback, u"问题反馈"},
    {E::kSeparator, 0, nullptr},
    {E::kItem, menu::kVersionInfo, u"版本信息"},
    {E::kEndPopup, 0, nullptr},
    {E::kBarCommand, menu::kCustomFeatures, u"<特殊功能定制>"},
};

}  // namespace

std::span<const MenuEntry> MainMenuTemplate() {
  return kMainMenu;
}

BuiltMenu BuildMenuBar(QWidget* parent, std::span<const MenuEntry> entries) {
  BuiltMenu built;
  built.bar = new QMenuBar(parent);
  // Keeps the bar inside the window on macOS too, where Qt would otherwise move it to the system's
  // menu bar.
  built.bar->setNativeMenuBar(false);
  QMenu* current = nullptr;
  for (const MenuEntry& entry : entries) {
    const QString text = entry.text == nullptr ? QString() : WindowText(entry.text);
    switch (entry.kind) {
      case E::kPopup:
        current = built.bar->addMenu(text);
        // The items of a disabled popup keep their own enabled flag, so their actions can still
        // read as enabled.
        current->setEnabled(!entry.disabled);
        current->menuAction()->setEnabled(!entry.disabled);
        built.menus.push_back(current);
        break;
      case E::kEndPopup:
        current = nullptr;
        break;
      case E::kSeparator:
        if (current != nullptr) {
          current->addSeparator();
        }
        break;
      case E::kItem:
      case E::kBarCommand: {
        // Outside a popup an item goes to the bar; a bar command goes there even while a popup is
        // open.
        QAction* action = entry.kind == E::kItem && current != nullptr ? current->addAction(text)
                                                                       : built.bar->addAction(text);
        action->setData(entry.id);
        action->setEnabled(!entry.disabled);
        // A repeated ID would leave only the last action in the map.
        built.actions[entry.id] = action;
        break;
      }
    }
  }
  return built;
}

}  // namespace tarnwick
