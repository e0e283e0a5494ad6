#pragma once

#include <QString>

// The window's own texts: the application name, and the texts whose wording the program chooses
// (caption suffix, the page-range and prefix explanations, the About box's notice line; the
// status line's first text is in the main window's template).
namespace tarnwick {

inline const QString kAppName = QStringLiteral("Tarnwick");
// Appended to the caption read back from the window.
inline const QString kCaptionSuffix = QStringLiteral(" - 网页图片批量下载");
inline const QString kSplashText = QStringLiteral("正在获取配置信息，请稍等...");
inline const QString kFolderPickerTitle = QStringLiteral("请选择文件保存目录：");
// The About box.
inline const QString kVersionLine = QStringLiteral("版本号：13.09.24.01");
inline const QString kAboutNotice = QStringLiteral("Tarnwick 开源项目，自由使用与修改");
// The system-menu item (command 16) where the desktop shows one.
inline const QString kAboutItem = QStringLiteral("关于 Tarnwick(&A)...");
// Shown while the window waits for a stopped run before it closes.
inline const QString kClosingStatus = QStringLiteral("正在终止下载，结束后关闭窗口……");
// The status line when the last run has failed pictures: a click opens their list.
inline const QString kFailedHint = QStringLiteral("（点击查看失败的图片）");

// Link 1025 "说明".
inline const QString kRangeExplanation = QStringLiteral(
    "如果要下载的几个网页，网址只有其中的数字不同，例如同一网站上编号为 01 到 10 的十个网页：\n"
    "    http://www.example.com/album/01.html\n"
    "    ……\n"
    "    http://www.example.com/album/10.html\n"
    "就可以把变化的部分写成 (*)：http://www.example.com/album/(*).html\n\n"
    "通配符长度是变化部分的位数，例如：\n"
    "    从01.zip－10.zip，通配符长度是2；\n"
    "    从001.zip－010.zip，通配符长度是3。\n\n"
    "设置了通配符长度以后，范围照样填写从 1 到 10，即使网页的编号是 01 到 10 或 001 到 010。\n\n"
    "填写完毕后，预览框里会显示第一个和最后一个网页的网址，确认前可以先对照一下。");

// Link 1010 "前后缀说明" of the file-name dialog.
inline const QString kAffixExplanation = QStringLiteral(
    "文件名 = 前缀 + 序号或网址中的文件名 + 后缀，然后把文件名中的“替换”文字换成“替换为”的文字"
    "（可用“|”分隔多组，按顺序一一对应）。\n\n"
    "前缀和后缀中可以使用：\n"
    "    ?1  相册名（第一个网页的标题）\n"
    "    ?2  图片的序号\n"
    "例如前缀“?1_”、相册名“旅行”，文件名就是 旅行_1.jpg、旅行_2.jpg……\n\n"
    "相册路径：选“相册名”时，图片保存在以相册名命名的文件夹里，前缀和后缀加在相册名的前后；"
    "选“无”时只用前缀和后缀（都为空时直接保存在保存路径里）。相册路径中只能使用 ?2。");

}  // namespace tarnwick
