// The HTTP side of the server: the JSON API under /api/ and the pages.
#pragma once

namespace httplib {
class Server;
}

// Adds every route to the server.
void api_install(httplib::Server& server);

// The largest request body accepted (larger ones get 413).
inline constexpr unsigned long API_BODY_LIMIT = 1024 * 1024;
