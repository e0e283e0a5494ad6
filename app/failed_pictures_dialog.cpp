#include "app/failed_pictures_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarnwick {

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
    table_->setItem(row, 0, new QTableWidgetItem(failed[i].address));
    table_->setItem(row, 1, new QTableWidgetItem(failed[i].file));
    table_->setItem(row, 2, new QTableWidgetItem(failed[i].reason));
  }
  table_->resizeColumnsToContents();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addWidget(buttons);
  resize(640, 320);
}

}  // namespace tarnwick
