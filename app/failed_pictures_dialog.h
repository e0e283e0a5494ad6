#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class QTableWidget;

namespace tarnwick {

// One picture of a run that was not saved, as the window lists it.
struct FailedPicture {
  QString address;
  QString file;    // the file it was to be saved as (may be empty)
  QString reason;  // why it was not saved, as the download engine words it
};

// The failed pictures of the last run (opened from the status line): address, file and reason,
// one row each; the rows can be selected and copied.
class FailedPicturesDialog : public QDialog {
  Q_OBJECT

 public:
  FailedPicturesDialog(const std::vector<FailedPicture>& failed, QWidget* parent = nullptr);

  QTableWidget* Table() const { return table_; }

 private:
  QTableWidget* table_ = nullptr;
};

}  // namespace tarnwick
