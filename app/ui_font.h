#pragma once

#include <QFont>
#include <QString>

namespace tarnwick {

// The font family shipped for Chinese text where the system has none (fonts-wqy-microhei).
inline const QString kFallbackCjkFamily = QStringLiteral("WenQuanYi Micro Hei");

// The characters of text (blanks and control characters aside) that font's own face cannot
// draw, without the fallback fonts Qt would borrow glyphs from.
QString MissingGlyphs(const QFont& font, const QString& text);

// The family of the window's texts: that of base when its face draws every character of
// sample; otherwise WenQuanYi Micro Hei when installed, else the first family of the system
// that draws them all; base's family when none does.
QString ChooseUiFamily(const QFont& base, const QString& sample);

// A sample of the window's Chinese texts, for ChooseUiFamily.
QString UiTextSample();

}  // namespace tarnwick
