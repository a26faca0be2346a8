#include "lib/util/network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/text/error_codes.h"
#include "lib/text/time_format.h"
#include "lib/util/clock.h"

int create_socket(int& sock, int family) {
    sock = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        char buf[256];
        snprintf(buf, sizeof(buf), "%s: socket", time_to_string(now_seconds()));
        perror(buf);
        return ERR_SOCKET;
    }
    return 0;
}

int set_nonblocking(int sock, bool on) {
    const int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0) return ERR_FCNTL;
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (fcntl(sock, F_SETFL, wanted) < 0) return ERR_FCNTL;
    return 0;
}

int get_socket_error(int sock) {
    int err = 0;
    socklen_t len = sizeof(err);
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
    return err;
}

int close_socket(int sock) {
    return close(sock);
}

int get_free_port(bool any_address, int& port) {
    int sock;
    int retval = create_socket(sock, AF_INET);
    if (retval) return retval;
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(any_address ? INADDR_ANY : INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0 ||
        getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) < 0) {
        retval = ERR_BIND;
    } else {
        port = ntohs(addr.sin_port);
    }
    close_socket(sock);
    return retval;
}

int reset_resolver() {
    return res_init();
}

int resolve_hostname(const char* host, sockaddr_storage& addr) {
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res)) {
        char buf[256];
        snprintf(buf, sizeof(buf), "%s: getaddrinfo", time_to_string(now_seconds()));
        perror(buf);
        return ERR_GETADDRINFO;
    }
    // A host's own name often resolves to a loopback address first; a
    // routable address, when there is one, is the useful answer.
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        const size_t n = ai->ai_addrlen < sizeof(addr) ? ai->ai_addrlen : sizeof(addr);
        memset(&addr, 0, sizeof(addr));
        memcpy(&addr, ai->ai_addr, n);
        const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        if ((ntohl(sin->sin_addr.s_addr) >> 24) != 127) break;
    }
    freeaddrinfo(res);
    return 0;
}

int parse_address(const char* text, sockaddr_storage& addr) {
    auto* sin = reinterpret_cast<sockaddr_in*>(&addr);
    if (inet_pton(AF_INET, text, &sin->sin_addr) == 1) {
        sin->sin_family = AF_INET;
        return 0;
    }
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (inet_pton(AF_INET6, text, &sin6->sin6_addr) == 1) {
        sin6->sin6_family = AF_INET6;
        return 0;
    }
    return resolve_hostname(text, addr);
}

bool same_address(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return memcmp(&x.sin_addr, &y.sin_addr, 4) == 0;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return memcmp(&x.sin6_addr, &y.sin6_addr, 16) == 0;
    }
    return false;
}

bool is_localhost(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        return ntohl(x.sin_addr.s_addr) == INADDR_LOOPBACK;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        return IN6_IS_ADDR_LOOPBACK(&x.sin6_addr);
    }
    return false;
}

const char* resolver_error_text() {
    static char buf[64];
    switch (h_errno) {
        case HOST_NOT_FOUND:
            return "host not found";
        case TRY_AGAIN:
            return "host not found or server failure";
        case NO_RECOVERY:
            return "a nonrecoverable error occurred";
        case NO_DATA:
            return "valid name, no data record of requested type";
        case NETDB_INTERNAL:
            snprintf(buf, sizeof(buf), "network internal error %d", errno);
            return buf;
        default:
            snprintf(buf, sizeof(buf), "error %d", h_errno);
            return buf;
    }
}
