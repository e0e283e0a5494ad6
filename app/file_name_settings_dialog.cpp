/*
 * Moves the naming rules for files and albums between MainWindowCore and the dialog. The
 * constructor fills six edits and checks one radio per group; Confirm collects the same fields and
 * closes the dialog only if ApplyNameSettings accepts them. Modes and radio IDs are translated by
 * the NameMode and AlbumMode functions in both directions, so a new radio has to be known to both.
 */
#include "app/file_name_settings_dialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>

#include "app/desktop.h"
#include "app/dialog_templates.h"
#include "app/widget_window.h"
#include "app/window_texts.h"
#include "window/main_window_core.h"
#include "window/option_rules.h"

namespace tarnwick {
namespace {

// Gives -1 for a missing group as well as for one with nothing checked, so the mode functions meet
// a single "no choice" value.
int CheckedId(const QButtonGroup* group) {
  return group == nullptr ? -1 : group->checkedId();
}

}  // namespace

FileNameSettingsDialog::FileNameSettingsDialog(MainWindowCore& core, QWidget* parent)
    : TemplateDialog(FileNameSettingsTemplate(), parent), core_(core) {
  const NameSettingsInput input = core_.NameSettings();
  const auto show = [this](int id, const std::u16string& text) {
    qobject_cast<QLineEdit*>(Control(id))->setText(ToQString(text));
  };
  show(file_name_settings::kNamePrefix, input.namePrefix);
  show(file_name_settings::kNameSuffix, input.nameSuffix);
  show(file_name_settings::kNameFind, input.nameFind);
  show(file_name_settings::kNameReplace, input.nameReplace);
  show(file_name_settings::kAlbumPrefix, input.albumPrefix);
  show(file_name_settings::kAlbumSuffix, input.albumSuffix);
  // The builder checks no radio itself. A mode whose radio is not found is skipped here, and its
  // group starts without a choice.
  for (const int radio : {NameModeRadio(input.nameMode), AlbumModeRadio(input.albumMode)}) {
    if (auto* button = qobject_cast<QAbstractButton*>(Control(radio))) {
      button->setChecked(true);
    }
  }
  connect(qobject_cast<QPushButton*>(Control(file_name_settings::kOk)), &QPushButton::clicked, this,
          &FileNameSettingsDialog::Confirm);
  connect(
      qobject_cast<LinkButton*>(Control(file_name_settings::kHelpLink)), &LinkButton::clicked, this,
      [this] { Desktop::Current().ShowMessage(this, MessageKind::kStandard, kAffixExplanation); });
}

void FileNameSettingsDialog::Confirm() {
  const auto read = [this](int id) {
    return FromQString(qobject_cast<QLineEdit*>(Control(id))->text());
  };
  NameSettingsInput input;
  input.namePrefix = read(file_name_settings::kNamePrefix);
  input.nameSuffix = read(file_name_settings::kNameSuffix);
  input.nameFind = read(file_name_settings::kNameFind);
  input.nameReplace = read(file_name_settings::kNameReplace);
  input.albumPrefix = read(file_name_settings::kAlbumPrefix);
  input.albumSuffix = read(file_name_settings::kAlbumSuffix);
  // The groups come in template order: the file name radios first, then the album radios.
  const std::vector<QButtonGroup*>& groups = Controls().radioGroups;
  input.nameMode = NameModeOfRadio(CheckedId(groups.size() > 0 ? groups[0] : nullptr));
  input.albumMode = AlbumModeOfRadio(CheckedId(groups.size() > 1 ? groups[1] : nullptr));
  // On refusal the message asks for one choice in each group, and the dialog stays open with its
  // entries.
  if (!core_.ApplyNameSettings(input)) {
    Desktop::Current().ShowMessage(this, MessageKind::kStandard,
                                   QStringLiteral("请为文件名和相册路径各选择一项"));
    return;
  }
  accept();
}

}  // namespace tarnwick
