#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace tarnwick {

// A frameless, top-most tool window showing a picture cut to its own outline, with one line of
// text over it, blended in and out through the window's opacity where the platform supports
// it (X11, Windows, macOS) and shown and hidden plainly where not (Wayland, offscreen). Built
// with new; after CloseSplash it deletes itself. GUI thread only.
class SplashScreen : public QWidget {
  Q_OBJECT

 public:
  enum Option : unsigned {
    kFadeIn = 1,         // showing blends in over 500 ms
    kFadeOut = 2,        // closing blends out over 200 ms
    kShadow = 4,         // the window system may draw a shadow
    kCenterScreen = 8,   // centred on the primary screen's available area
    kCenterParent = 16,  // centred over the parent (ignored with kCenterScreen)
    kHideOnInput = 32,   // a key or mouse-button press closes it
  };

  SplashScreen();

  // Stores parent, text, auto-close time (0: none) and options; the window stays hidden.
  bool Create(QWidget* parent, const QString& text, int autoCloseMs, unsigned options);
  // Takes the picture (a null picture fails and changes nothing), sizes and places the window
  // and cuts its outline from the transparent colour.
  bool LoadPicture(const QImage& picture, QRgb transparent);
  // Size in tenths of a point; normal weight, not italic, not underlined.
  void ChooseTextFont(const QString& family, int tenthsOfPoint);
  void SetTextArea(const QRect& area);
  void SetTextColour(const QColor& colour);
  // Qt::Alignment and Qt::TextFlag values (Qt::TextSingleLine, Qt::TextWordWrap).
  void SetTextFlags(int flags);
  // Places and shows the window (blending in when asked and supported: the call returns once the
  // blend is done, events keep flowing meanwhile) and arms the auto-close timer.
  void ShowSplash();
  // Hides (blending out when asked and supported) and deletes the window.
  void CloseSplash();

  // Whether this platform blends windows through their opacity.
  static bool FadesSupported();

  const QRegion& Outline() const { return outline_; }
  QString Text() const { return text_; }
  QRect TextArea() const { return textArea_; }
  QColor TextColour() const { return textColour_; }
  int TextFlags() const { return textFlags_; }
  unsigned Options() const { return options_; }
  QFont TextFont() const { return textFont_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Blend(qreal from, qreal to, int ms);

  QPointer<QWidget> parent_;
  QImage picture_;
  QFont textFont_;
  QRegion outline_;
  unsigned options_ = 0;
  int autoCloseMs_ = 2000;
  QString text_;
  QRect textArea_;
  int textFlags_ = Qt::AlignCenter | Qt::TextWordWrap;
  QColor textColour_ = Qt::black;
  QPoint position_;
  QTimer autoClose_;
  bool closing_ = false;
};

}  // namespace tarnwick
