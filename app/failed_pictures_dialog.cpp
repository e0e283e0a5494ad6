#include "app/failed_pictures_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace tarnwick {
namespace {

// The widest the address and file columns start (the dialog is 640 wide).
constexpr int kMaxColumnWidth = 230;

}  // namespace

FailedPicturesDialog::FailedPicturesDialog(const std::vector<FailedPicture>& failed,
                                           QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("下载失败的图片（%1张）").arg(failed.size()));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  table_ = new QTableWidget(static_cast<int>(failed.size()), 3, this);
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("网址"), QStringLiteral("文件"), QStringLiteral("原因")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  for (size_t i = 0; i < failed.size(); ++i) {
    const int row = static_cast<int>(i);
    const QString texts[] = {failed[i].address, failed[i].file, failed[i].reason};
    for (int column = 0; column < 3; ++column) {
      auto* cell = new QTableWidgetItem(texts[column]);
      cell->setToolTip(texts[column]);  // a long address shows whole on hover
      table_->setItem(row, column, cell);
    }
  }
  // Every column fits in the table: the address and the file take what they need up to a
  // share of the width (their tool tips show them whole), the reason the rest. Each stays
  // resizable by the user.
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  table_->resizeColumnsToContents();
  table_->setTextElideMode(Qt::ElideMiddle);
  for (const int column : {0, 1}) {
    table_->setColumnWidth(column, std::min(table_->columnWidth(column), kMaxColumnWidth));
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addWidget(buttons);
  resize(640, 320);
}

}  // namespace tarnwick
