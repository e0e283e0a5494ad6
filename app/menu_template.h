#pragma once

#include <QAction>
#include <QMenuBar>
#include <map>
#include <span>

// The main window's menu 130 as a table, and the menu bar built from it.
namespace tarnwick {

enum class MenuEntryKind {
  kPopup,      // a menu of the bar; its items follow until kEndPopup
  kItem,       // a command of the popup
  kSeparator,  // a line in the popup
  kEndPopup,
  kBarCommand,  // a command standing in the bar itself
};

struct MenuEntry {
  MenuEntryKind kind;
  int id;  // command ID; 0 for popups, separators and their end
  const char16_t* text;
  bool disabled = false;
};

std::span<const MenuEntry> MainMenuTemplate();

// The menus and commands of a built menu bar, by command ID (popups of the bar in menus, in
// order).
struct BuiltMenu {
  QMenuBar* bar = nullptr;
  std::vector<QMenu*> menus;
  std::map<int, QAction*> actions;
};

BuiltMenu BuildMenuBar(QWidget* parent, std::span<const MenuEntry> entries);

}  // namespace tarnwick
