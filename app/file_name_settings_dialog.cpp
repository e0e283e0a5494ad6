#include "app/file_name_settings_dialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>

#include "app/desktop.h"
#include "app/dialog_templates.h"
#include "app/widget_window.h"
#include "app/window_texts.h"
#include "job/main_window_core.h"
#include "settings/option_rules.h"

namespace tarnwick {
namespace {

int CheckedId(const QButtonGroup* group) {
  return group == nullptr ? -1 : group->checkedId();
}

}  // namespace

CDlgSaveSet::CDlgSaveSet(MainWindowCore& core, QWidget* parent)
    : TemplateDialog(FileNameTemplate(), parent), core_(core) {
  const NameSettingsInput input = core_.NameSettings();
  const auto show = [this](int id, const std::u16string& text) {
    qobject_cast<QLineEdit*>(Control(id))->setText(ToQString(text));
  };
  show(saveset::kNamePrefix, input.namePrefix);
  show(saveset::kNameSuffix, input.nameSuffix);
  show(saveset::kNameFind, input.nameFind);
  show(saveset::kNameReplace, input.nameReplace);
  show(saveset::kAlbumPrefix, input.albumPrefix);
  show(saveset::kAlbumSuffix, input.albumSuffix);
  for (const int radio : {NameModeRadio(input.nameMode), AlbumModeRadio(input.albumMode)}) {
    if (auto* button = qobject_cast<QAbstractButton*>(Control(radio))) {
      button->setChecked(true);
    }
  }
  connect(qobject_cast<QPushButton*>(Control(saveset::kOk)), &QPushButton::clicked, this,
          &CDlgSaveSet::Confirm);
  connect(
      qobject_cast<LinkButton*>(Control(saveset::kHelpLink)), &LinkButton::clicked, this,
      [this] { Desktop::Current().ShowMessage(this, MessageKind::kStandard, kAffixExplanation); });
}

void CDlgSaveSet::Confirm() {
  const auto read = [this](int id) {
    return FromQString(qobject_cast<QLineEdit*>(Control(id))->text());
  };
  NameSettingsInput input;
  input.namePrefix = read(saveset::kNamePrefix);
  input.nameSuffix = read(saveset::kNameSuffix);
  input.nameFind = read(saveset::kNameFind);
  input.nameReplace = read(saveset::kNameReplace);
  input.albumPrefix = read(saveset::kAlbumPrefix);
  input.albumSuffix = read(saveset::kAlbumSuffix);
  const std::vector<QButtonGroup*>& groups = Controls().radioGroups;
  input.nameMode = NameModeOfRadio(CheckedId(groups.size() > 0 ? groups[0] : nullptr));
  input.albumMode = AlbumModeOfRadio(CheckedId(groups.size() > 1 ? groups[1] : nullptr));
  if (!core_.ApplyNameSettings(input)) {
    Desktop::Current().ShowMessage(this, MessageKind::kStandard,
                                   QStringLiteral("请为文件名和相册路径各选择一项"));
    return;
  }
  accept();
}

}  // namespace tarnwick
