#pragma once

// Internal to net/ (and the tests): the parts of a network session that hold libcurl handles
// and threads (NetworkSession::Parts). Not for use outside net/.

#include "net/file_releaser.h"
#include "net/proxy_transfer.h"
#include "net/transfer_pool.h"

namespace tarnwick::net_internal {

// Each part is thread-safe on its own (see its header).
struct SessionParts {
  TransferPool pool;
  FileReleaser releaser;
  SessionProxy proxy;
};

}  // namespace tarnwick::net_internal
