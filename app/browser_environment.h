#pragma once

#include <QString>
#include <string>

namespace tarnwick {

class NetworkSession;

// Call in main, on the main thread, before the QApplication is made and before any other
// thread starts: prepares the process for the login browser (Qt WebEngine). Chromium refuses
// to run as root with its sandbox on, so for root (and only for root) the sandbox is switched
// off. Later calls do nothing.
void PrepareBrowserEnvironment();

// Why the login browser cannot start here, as a message for the user; empty when it can.
// Qt WebEngine ends the whole program when its helper process or its resources are missing, so
// this is asked before the first browser object is made. GUI thread.
QString BrowserStartProblem();

// Applies the proxy setting of tarnwick.ini (AppConfig::proxy) to the client's network session
// (NetworkSession::SetProxy) and to the login browser alike: empty text means the environment's
// proxy for both. False when the text is not a usable proxy address: the session's fetches then
// fail and the login browser does not open (it never goes around the proxy either). At start and
// whenever the setting changes; GUI thread.
bool ApplyProxySetting(NetworkSession& network, const std::string& text);

// The User-Agent the login browser sends: the client's (the built-in one until
// SetClientUserAgent names the configured one), so that sites that tie a session to the agent
// accept the client's requests after a sign-in. GUI thread.
QString ClientUserAgent();
void SetClientUserAgent(const QString& agent);

}  // namespace tarnwick
