/*
 * Fills a fixed template with one message and picks its alignment each time the box is shown.
 */
#include "app/notice_box.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "app/dialog_templates.h"
#include "app/window_texts.h"

namespace tarnwick {

NoticeBox::NoticeBox(QWidget* parent) : TemplateDialog(NoticeBoxTemplate(), parent) {
  connect(qobject_cast<QPushButton*>(Control(notice_box::kOk)), &QPushButton::clicked, this,
          &QDialog::accept);
}

void NoticeBox::showEvent(QShowEvent* event) {
  auto* label = qobject_cast<QLabel*>(Control(notice_box::kText));
  label->setText(messageText);
  // The text must also fit the label to count as one line: in a label 200 pixels wide, 180 pixels
  // of text are centred, while 260 start at the top.
  const bool oneLine = !messageText.contains(QLatin1Char('\n')) &&
                       label->fontMetrics().horizontalAdvance(messageText) <= label->width();
  label->setAlignment(oneLine ? Qt::Alignment(Qt::AlignCenter)
                              : Qt::Alignment(Qt::AlignHCenter | Qt::AlignTop));
  TemplateDialog::showEvent(event);
}

}  // namespace tarnwick
