#pragma once

// Loopback addresses that fail the way unreachable sites do: a port nobody listens on, and a server that takes the
// connection and never answers.

#include <QString>

namespace test_support {

// A loopback port that was free a moment ago and is closed now: connecting is refused.
int refused_port();
// "http://127.0.0.1:PORT" for such a port.
QString refused_address();

// A listening socket that never accepts: the connection is made (the system completes it) and no answer ever
// comes. Closed when destroyed.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    QString base_url() const;

private:
    int socket_ = -1;
    int port_ = 0;
};

} // namespace test_support
