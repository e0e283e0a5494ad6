/*
 * Finds a font family that can draw a sample text with its own glyphs. Candidates are tried in
 * order, the base font, the fallback family, then the system's Simplified Chinese families, and
 * the first without missing glyphs wins.
 */
#include "app/ui_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

namespace tarnwick {
namespace {

bool Draws(const QFont& font, const QString& text) {
  return MissingGlyphs(font, text).isEmpty();
}

bool DrawsFamily(const QString& family, const QString& sample) {
  QFont font(family);
  font.setStyleStrategy(QFont::NoFontMerging);
  // Qt substitutes another font for a family that is not installed. Comparing the resolved name
  // stops the substitute from being judged in its place.
  return QFontInfo(font).family().compare(family, Qt::CaseInsensitive) == 0 && Draws(font, sample);
}

}  // namespace

QString MissingGlyphs(const QFont& font, const QString& text) {
  QFont exact = font;
  exact.setStyleStrategy(QFont::NoFontMerging);
  const QFontMetrics metrics(exact);
  QString missing;
  // UCS-4 makes a character outside the basic plane one value instead of two surrogates.
  for (const char32_t c : text.toUcs4()) {
    // 0x3000 is the ideographic space, which is blank like the others.
    if (c <= 0x20 || c == 0x7F || c == 0x3000) {
      continue;
    }
    if (!metrics.inFontUcs4(c)) {
      const QString one = QString::fromUcs4(&c, 1);
      // Each missing character is reported once, in order of first appearance.
      if (!missing.contains(one)) {
        missing += one;
      }
    }
  }
  return missing;
}

QString ChooseUiFamily(const QFont& base, const QString& sample) {
  if (Draws(base, sample)) {
    return base.family();
  }
  if (DrawsFamily(kFallbackCjkFamily, sample)) {
    return kFallbackCjkFamily;
  }
  const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
  for (const QString& family : families) {
    if (DrawsFamily(family, sample)) {
      return family;
    }
  }
  return base.family();
}

QString UiTextSample() {
  return QStringLiteral(
      "类型网址下载保存路径设置打开范围只一页时不用该项从到通配符长度预览说明参数重置删除修改增加"
      "前面后面的关键字包含将中替换为开始结束登录导入导出帮助特殊功能定制使用咨询问题反馈版本信息"
      "文件名相册序号无后缀线程数超时图片最小值最大值确定自定义正在获取配置请稍等终止已张用时失败"
      "（），：；。“”…");
}

}  // namespace tarnwick
