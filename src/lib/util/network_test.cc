#include "lib/util/network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

sockaddr_storage address(const char* text, int port = 0) {
    sockaddr_storage a;
    memset(&a, 0, sizeof(a));
    EXPECT_EQ(parse_address(text, a), 0) << text;
    if (a.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(a).sin_port = htons(port);
    if (a.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6&>(a).sin6_port = htons(port);
    return a;
}

std::string address_text(const sockaddr_storage& a) {
    char buf[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, buf, sizeof(buf));
    } else if (a.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, buf, sizeof(buf));
    }
    return buf;
}

TEST(Socket, CreateSocketIsCloseOnExec) {
    const int families[] = {AF_INET, AF_INET6};
    for (int family : families) {
        int sock = -1;
        ASSERT_EQ(create_socket(sock, family), 0);
        EXPECT_GE(sock, 0);
        EXPECT_TRUE(fcntl(sock, F_GETFD) & FD_CLOEXEC);
        int type = 0;
        socklen_t len = sizeof(type);
        ASSERT_EQ(getsockopt(sock, SOL_SOCKET, SO_TYPE, &type, &len), 0);
        EXPECT_EQ(type, SOCK_STREAM);
        EXPECT_EQ(close_socket(sock), 0);
    }
}

TEST(Socket, CreateSocketOfUnknownFamilyFails) {
    int sock = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(create_socket(sock, 12345), -153);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": socket: "), std::string::npos) << err;
}

TEST(Socket, SetNonblockingSetsAndClears) {
    int sock;
    ASSERT_EQ(create_socket(sock, AF_INET), 0);
    ASSERT_EQ(set_nonblocking(sock, true), 0);
    EXPECT_TRUE(fcntl(sock, F_GETFL) & O_NONBLOCK);
    ASSERT_EQ(set_nonblocking(sock, false), 0);
    EXPECT_FALSE(fcntl(sock, F_GETFL) & O_NONBLOCK);
    close_socket(sock);
    EXPECT_EQ(set_nonblocking(-1, true), -154);
}

TEST(Socket, FreePortCanBeBoundOnLoopback) {
    int port = 0;
    ASSERT_EQ(get_free_port(false, port), 0);
    EXPECT_GT(port, 0);
    EXPECT_LT(port, 65536);
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << strerror(errno);
    EXPECT_EQ(listen(sock, 1), 0);
    close(sock);

    ASSERT_EQ(get_free_port(true, port), 0);
    EXPECT_GT(port, 0);
}

TEST(Socket, PendingErrorOfRefusedConnection) {
    // A port that was free a moment ago has no listener: connecting to it
    // is refused, and the error waits on the socket.
    int port;
    ASSERT_EQ(get_free_port(false, port), 0);
    int sock;
    ASSERT_EQ(create_socket(sock, AF_INET), 0);
    EXPECT_EQ(get_socket_error(sock), 0);
    ASSERT_EQ(set_nonblocking(sock, true), 0);
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
        ASSERT_TRUE(errno == EINPROGRESS || errno == ECONNREFUSED) << strerror(errno);
        if (errno == EINPROGRESS) {
            pollfd p = {sock, POLLOUT, 0};
            ASSERT_EQ(poll(&p, 1, 10000), 1);
        }
        EXPECT_EQ(get_socket_error(sock), ECONNREFUSED);
    } else {
        ADD_FAILURE() << "connected to port " << port << ", which had no listener";
    }
    close_socket(sock);
}

TEST(Address, ParsesLiterals) {
    const struct {
        const char* text;
        int family;
        const char* canonical;
    } cases[] = {
        {"127.0.0.1", AF_INET, "127.0.0.1"},
        {"10.20.30.40", AF_INET, "10.20.30.40"},
        {"::1", AF_INET6, "::1"},
        {"fe80:0:0::1:2", AF_INET6, "fe80::1:2"},
        {"::ffff:1.2.3.4", AF_INET6, "::ffff:1.2.3.4"},
    };
    for (const auto& c : cases) {
        sockaddr_storage a;
        memset(&a, 0xAB, sizeof(a));
        ASSERT_EQ(parse_address(c.text, a), 0) << c.text;
        EXPECT_EQ(a.ss_family, c.family) << c.text;
        EXPECT_EQ(address_text(a), c.canonical);
    }
}

TEST(Address, SameAddressComparesFamilyAndAddressOnly) {
    const struct {
        const char* a;
        int port_a;
        const char* b;
        int port_b;
        bool same;
    } cases[] = {
        {"10.0.0.1", 0, "10.0.0.1", 0, true},
        {"10.0.0.1", 80, "10.0.0.1", 8080, true},
        {"10.0.0.1", 0, "10.0.0.2", 0, false},
        {"1.0.0.10", 0, "10.0.0.1", 0, false},
        {"::1", 0, "::1", 5, true},
        {"::1", 0, "::2", 0, false},
        {"fe80::1", 0, "fe81::1", 0, false},
        {"127.0.0.1", 0, "::ffff:127.0.0.1", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_address(address(c.a, c.port_a), address(c.b, c.port_b)), c.same)
            << c.a << " vs " << c.b;
    }
    sockaddr_storage x, y;
    memset(&x, 0, sizeof(x));
    memset(&y, 0, sizeof(y));
    x.ss_family = y.ss_family = AF_UNIX;
    EXPECT_FALSE(same_address(x, y));
}

TEST(Address, IsLocalhost) {
    const struct {
        const char* text;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},         {"127.0.0.2", false}, {"0.0.0.0", false},
        {"1.0.0.127", false},        {"::1", true},        {"::", false},
        {"::ffff:127.0.0.1", false}, {"fe80::1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_localhost(address(c.text)), c.local) << c.text;
    sockaddr_storage x;
    memset(&x, 0, sizeof(x));
    x.ss_family = AF_UNIX;
    EXPECT_FALSE(is_localhost(x));
}

// True when /etc/hosts maps "localhost" to an IPv4 loopback address, so
// that resolving it needs no outside network.
bool hosts_file_has_localhost() {
    std::ifstream in("/etc/hosts");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string addr, name;
        if (!(words >> addr) || addr.compare(0, 4, "127.") != 0) continue;
        while (words >> name) {
            if (name == "localhost") return true;
        }
    }
    return false;
}

TEST(Resolver, LocalhostResolvesToLoopback) {
    if (!hosts_file_has_localhost()) GTEST_SKIP() << "/etc/hosts has no IPv4 localhost entry";
    sockaddr_storage a;
    memset(&a, 0, sizeof(a));
    ASSERT_EQ(resolve_hostname("localhost", a), 0);
    EXPECT_EQ(a.ss_family, AF_INET);
    EXPECT_EQ(address_text(a).compare(0, 4, "127."), 0) << address_text(a);

    sockaddr_storage b;
    memset(&b, 0, sizeof(b));
    ASSERT_EQ(parse_address("localhost", b), 0);
    EXPECT_TRUE(same_address(a, b));
}

TEST(Resolver, ResetReadsTheConfiguration) {
    EXPECT_EQ(reset_resolver(), 0);
}

TEST(Resolver, ErrorTexts) {
    const struct {
        int h_err;
        int err;
        const char* text;
    } cases[] = {
        {HOST_NOT_FOUND, 0, "host not found"},
        {TRY_AGAIN, 0, "host not found or server failure"},
        {NO_RECOVERY, 0, "a nonrecoverable error occurred"},
        {NO_DATA, 0, "valid name, no data record of requested type"},
        {NETDB_INTERNAL, ENOENT, "network internal error 2"},
        {0, 0, "error 0"},
        {77, 0, "error 77"},
    };
    for (const auto& c : cases) {
        h_errno = c.h_err;
        errno = c.err;
        EXPECT_STREQ(resolver_error_text(), c.text);
    }
}

}  // namespace
