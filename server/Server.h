// tessarune-cli serve: the HTTP server over the endpoints of Routes.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Request.h"
#include "Routes.h"

namespace Tessarune {

// The port the server listens on unless told, our own choice.
inline constexpr unsigned DefaultPort = 7419;

struct TServerOptions {
    std::string Listen = "127.0.0.1:" + std::to_string(DefaultPort);  // HOST:PORT, [IPv6]:PORT
    unsigned Threads = 1;
    TRequestLimits Limits;
    unsigned TimeoutSeconds = 30;  // idle keep-alive, and a client that sends too slowly
    std::size_t MaxConnections = 1024;
    TRouteOptions Routes;
    bool Quiet = false;  // no access log
};

// Serves the set of AFiles (AMark as for TDatabaseSet::Open) until SIGTERM
// or SIGINT, then lets the requests in flight finish; gives the exit
// status. Raises what opening the set raises, and std::runtime_error when
// the address cannot be listened on.
int Serve(const std::vector<std::string>& AFiles, const std::string& AMark, const TServerOptions& AOptions);

}  // namespace Tessarune
