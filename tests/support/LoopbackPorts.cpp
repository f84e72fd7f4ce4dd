#include "support/LoopbackPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

namespace {

// A socket bound to a free port of 127.0.0.1; the port is written to port.
int bound_socket(int& port) {
    const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose, so the number is known only from getsockname after bind.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (handle < 0 || ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The handle goes back even on failure, so a socket that was made but not bound still gets
        // closed by the caller.
        port = 0;
        return handle;
    }
    port = ntohs(address.sin_port);
    return handle;
}

QString loopback(int port) {
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

} // namespace

int refused_port() {
    int port = 0;
    const int handle = bound_socket(port);
    if (handle >= 0)
        ::close(handle);
    return port;
}

QString refused_address() {
    return loopback(refused_port());
}

SilentServer::SilentServer() {
    socket_ = bound_socket(port_);
    if (socket_ >= 0)
        ::listen(socket_, 16);
}

SilentServer::~SilentServer() {
    if (socket_ >= 0)
        ::close(socket_);
}

QString SilentServer::base_url() const {
    return loopback(port_);
}

} // namespace test_support
