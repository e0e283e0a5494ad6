/*
 * Prepares the process for Qt WebEngine, checks that the engine's files can be found, and holds
 * the proxy and User-Agent settings that the login browser shares with the client. The order
 * matters: PrepareBrowserEnvironment comes before the application object, and BrowserStartProblem
 * comes after it, since its search uses the application's folder and name. The proxy goes into
 * Qt's process-wide settings, so it affects everything in the process that uses Qt's default
 * proxy.
 */
#include "app/browser_environment.h"

#include <unistd.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QNetworkProxy>
#include <QStringList>

#include "app/widget_window.h"
#include "net/http_fetcher.h"
#include "net/network.h"
#include "net/proxy_setting.h"

namespace tarnwick {
namespace {

constexpr char kDisableSandbox[] = "QTWEBENGINE_DISABLE_SANDBOX";
constexpr char kProcessPathVariable[] = "QTWEBENGINEPROCESS_PATH";
constexpr char kResourcesPathVariable[] = "QTWEBENGINE_RESOURCES_PATH";
constexpr char kProcessName[] = "QtWebEngineProcess";
constexpr char kResourcesFile[] = "qtwebengine_resources.pak";

// The places Qt WebEngine searches, in its order: only the one the variable names when it is
// set. Its helper program is a file; its resources are a folder holding kResourcesFile.
QStringList ProcessCandidates() {
  // A path from the environment replaces the whole list. If it is wrong, the check fails even when
  // the usual places hold the program.
  const QString fromEnvironment = qEnvironmentVariable(kProcessPathVariable);
  if (!fromEnvironment.isEmpty()) {
    return {fromEnvironment};
  }
  const QString name = QString::fromLatin1(kProcessName);
  return {QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + u'/' + name,
          QLibraryInfo::path(QLibraryInfo::BinariesPath) + u'/' + name,
          QCoreApplication::applicationDirPath() + u'/' + name};
}

QStringList ResourceCandidates() {
  const QString fromEnvironment = qEnvironmentVariable(kResourcesPathVariable);
  if (!fromEnvironment.isEmpty()) {
    return {fromEnvironment};
  }
  const QString data = QLibraryInfo::path(QLibraryInfo::DataPath);
  return {data + QStringLiteral("/resources"), data, QCoreApplication::applicationDirPath(),
          QDir::homePath() + QStringLiteral("/.") + QCoreApplication::applicationName()};
}

QString Missing(const QStringList& searched) {
  return QStringLiteral(
             "无法打开登录浏览器：找不到浏览器组件 %1。请安装 Qt WebEngine（Debian 软件包 "
             "libqt6webenginecore6-bin 和 libqt6webengine6-data）后再试。")
      .arg(searched.join(QStringLiteral("、")));
}

}  // namespace

void PrepareBrowserEnvironment() {
  static bool prepared = false;
  if (prepared) {
    return;
  }
  prepared = true;
  // A variable that is already set is left alone, whatever its value, so a choice made outside the
  // program wins.
  if (geteuid() == 0 && !qEnvironmentVariableIsSet(kDisableSandbox)) {
    qputenv(kDisableSandbox, "1");
  }
  // The browser shares its OpenGL context with the widgets; Qt wants this before the
  // application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QString BrowserStartProblem() {
  const QStringList process = ProcessCandidates();
  // One hit among the candidates is enough; when there is none, the message names every path
  // tried.
  if (std::none_of(process.begin(), process.end(),
                   [](const QString& path) { return QFileInfo::exists(path); })) {
    return Missing(process);
  }
  QStringList resources;
  for (const QString& folder : ResourceCandidates()) {
    // The candidates are folders, unlike those of the helper program, so the file name is added
    // before the check.
    resources << folder + u'/' + QString::fromLatin1(kResourcesFile);
  }
  if (std::none_of(resources.begin(), resources.end(),
                   [](const QString& path) { return QFileInfo::exists(path); })) {
    return Missing(resources);
  }
  return {};
}

bool ApplyProxySetting(NetworkSession& network, const std::string& text) {
  // The session gets the text first, whatever it holds, and its answer is the result for every
  // text that does not lead to an explicit proxy below.
  const bool usable = network.SetProxy(text);
  ProxyAddress address;
  if (text.empty() || !usable || !ParseProxyAddress(text, address)) {
    // The environment's proxy; with an unusable setting the browser does not open at all.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    // This comes after setApplicationProxy because setting an application proxy switches the
    // system configuration off again.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    return usable;
  }
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  // Every scheme other than "http" is handed to Qt as SOCKS5, so a further scheme accepted by
  // ParseProxyAddress would need its own case here.
  const QNetworkProxy::ProxyType type =
      address.scheme == "http" ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy;
  QNetworkProxy::setApplicationProxy(QNetworkProxy(
      type, QString::fromStdString(address.host), address.port,
      QString::fromStdString(address.user), QString::fromStdString(address.password)));
  return true;
}

namespace {
// The text is created on first use and shared by the getter and the setter. Nothing locks it,
// which is why both belong to the GUI thread.
QString& ConfiguredUserAgent() {
  static QString agent = ToQString(kUserAgent);
  return agent;
}
}  // namespace

QString ClientUserAgent() {
  return ConfiguredUserAgent();
}

void SetClientUserAgent(const QString& agent) {
  // An empty agent brings the built-in one back, so the browser is never given an empty User-Agent
  // from here.
  ConfiguredUserAgent() = agent.isEmpty() ? ToQString(kUserAgent) : agent;
}

}  // namespace tarnwick
