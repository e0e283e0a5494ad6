// Allowed: its own folder, the text layer and libcurl.
#include <curl/curl.h>

#include "net/http_fetcher.h"
#include "text/unicode.h"
