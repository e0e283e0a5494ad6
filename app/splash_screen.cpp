/*
 * Shows a picture as a shaped window with text over it, then hides and deletes it. Create comes
 * first, because LoadPicture reads the options and parent it stores; LoadPicture fixes size,
 * outline and position, and ShowSplash moves the window there. The auto-close timer and, if asked
 * for, a key or click end in CloseSplash. Both fades wait in a nested event loop, so other code
 * can run before ShowSplash or CloseSplash returns.
 */
#include "app/splash_screen.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTransform>

#include "app/splash_region.h"

namespace tarnwick {

SplashScreen::SplashScreen() : QWidget(nullptr), textFont_(QGuiApplication::font()) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  autoClose_.setSingleShot(true);
  connect(&autoClose_, &QTimer::timeout, this, &SplashScreen::CloseSplash);
}

bool SplashScreen::FadesSupported() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("xcb") || platform == QLatin1String("windows") ||
         platform == QLatin1String("cocoa");
}

bool SplashScreen::Create(QWidget* parent, const QString& text, int autoCloseMs, unsigned options) {
  parent_ = parent;
  text_ = text;
  autoCloseMs_ = autoCloseMs;
  options_ = options;
  Qt::WindowFlags flags =
      Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
  if ((options & kShadow) == 0) {
    flags |= Qt::NoDropShadowWindowHint;
  }
  setParent(parent, flags);
  setWindowTitle(QString());
  setCursor(Qt::ArrowCursor);
  resize(0, 0);
  move(0, 0);
  return true;
}

bool SplashScreen::LoadPicture(const QImage& picture, QRgb transparent) {
  if (picture.isNull()) {
    return false;
  }
  picture_ = picture.convertToFormat(QImage::Format_RGB32);
  // A picture drawn for a scaled screen is as large as its device-independent size.
  const qreal ratio = picture_.devicePixelRatio();
  // At ratio 2 an 800x600 picture gives a 400x300 window, centred at (760, 370) in a 1920x1040
  // area that starts at (0, 0).
  const int w = qRound(picture_.width() / ratio);
  const int h = qRound(picture_.height() / ratio);
  // Resets the text area to the whole picture, so SetTextArea has to come after this call.
  textArea_ = QRect(0, 0, w, h);
  if ((options_ & kCenterScreen) != 0) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      position_ = QPoint(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2);
    }
  } else if ((options_ & kCenterParent) != 0 && parent_ != nullptr) {
    const QRect outer = parent_->frameGeometry();
    position_ = QPoint(outer.x() + (outer.width() - w) / 2, outer.y() + (outer.height() - h) / 2);
  }
  setFixedSize(w, h);
  outline_ = BuildRegionFromBitmap(picture_, transparent);
  // The outline was cut in picture pixels, but the mask is in window units.
  if (ratio != 1.0 && !outline_.isEmpty()) {
    outline_ = QTransform::fromScale(1.0 / ratio, 1.0 / ratio).map(outline_);
  }
  if (!outline_.isEmpty()) {
    setMask(outline_);
  }
  update();
  return true;
}

void SplashScreen::ChooseTextFont(const QString& family, int tenthsOfPoint) {
  QFont font(family);
  font.setPointSizeF(tenthsOfPoint / 10.0);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  textFont_ = font;
}

void SplashScreen::SetTextArea(const QRect& area) {
  textArea_ = area;
  repaint();
}

void SplashScreen::SetTextColour(const QColor& colour) {
  textColour_ = colour;
  repaint();
}

void SplashScreen::SetTextFlags(int flags) {
  textFlags_ = flags;
}

void SplashScreen::ShowSplash() {
  move(position_);
  // Returning here leaves the timer unarmed, so the hidden window stays until CloseSplash is
  // called or its parent goes.
  if (outline_.isEmpty() && !picture_.isNull()) {
    return;  // an outline without any pixel: nothing to show
  }
  const bool fade = (options_ & kFadeIn) != 0 && FadesSupported();
  if (fade) {
    setWindowOpacity(0.0);
  }
  show();
  raise();
  if (fade) {
    Blend(0.0, 1.0, 500);
  }
  // Armed after the blend, so the time counts from full opacity.
  if (autoCloseMs_ != 0) {
    autoClose_.start(autoCloseMs_);
  }
}

void SplashScreen::CloseSplash() {
  // The fade below handles events, so another call may arrive while it runs; the flag makes that
  // one return at once.
  if (closing_) {
    return;
  }
  closing_ = true;
  autoClose_.stop();
  if (isVisible() && (options_ & kFadeOut) != 0 && FadesSupported()) {
    // Starts from the present opacity, so a close during the fade-in does not jump to full first.
    Blend(windowOpacity(), 0.0, 200);
  }
  hide();
  // Deferred, because the input handlers and the timer call this from inside the object.
  deleteLater();
}

void SplashScreen::Blend(qreal from, qreal to, int ms) {
  QPropertyAnimation animation(this, "windowOpacity");
  animation.setDuration(ms);
  animation.setStartValue(from);
  animation.setEndValue(to);
  QEventLoop loop;
  connect(&animation, &QPropertyAnimation::finished, &loop, &QEventLoop::quit);
  animation.start();
  // Keys and clicks wait until the blend ends; timers and paints go on.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  setWindowOpacity(to);
}

void SplashScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
  painter.setFont(textFont_);
  painter.setPen(textColour_);
  painter.drawText(textArea_, textFlags_, text_);
}

void SplashScreen::keyPressEvent(QKeyEvent* event) {
  if ((options_ & kHideOnInput) != 0) {
    CloseSplash();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SplashScreen::mousePressEvent(QMouseEvent* event) {
  if ((options_ & kHideOnInput) != 0) {
    CloseSplash();
    return;
  }
  QWidget::mousePressEvent(event);
}

}  // namespace tarnwick
