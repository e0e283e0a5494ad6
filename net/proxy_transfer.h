#pragma once

// Internal to net/: the proxy setting applied to one transfer. Not for use outside net/.

#include <curl/curl.h>

namespace tarnwick::net_internal {

// Sets the current proxy setting (net/proxy_setting.h) on a freshly reset easy handle. False
// when the setting is unusable: the transfer must not run.
bool ConfigureProxy(CURL* easy);

}  // namespace tarnwick::net_internal
