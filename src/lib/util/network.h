// Sockets, a free TCP port, and host-name and address helpers.
#pragma once

#include <sys/socket.h>

// Binds an IPv4 stream socket to port 0 on 127.0.0.1 (or on any address with
// any_address) and returns the port the kernel chose. The socket is closed
// again, so the port is only known to be free at that moment.
// The error of create_socket, -180 when bind fails (or getsockname), else 0.
int get_free_port(bool any_address, int& port);

// A close-on-exec stream socket of the family (AF_INET, AF_INET6) into sock.
// -153 when socket() fails (reported through perror), else 0.
int create_socket(int& sock, int family);
// Sets (on) or clears O_NONBLOCK. -154 when fcntl fails, else 0.
int set_nonblocking(int sock, bool on);
// The socket's pending error (SO_ERROR), 0 for none; errno when it cannot be
// read.
int get_socket_error(int sock);
// The result of close().
int close_socket(int sock);

// Re-reads the resolver configuration (/etc/resolv.conf); the result of
// res_init.
int reset_resolver();
// The IPv4 address of a host name. Of the addresses found, the first that
// does not begin with 127 is taken, else the last. -135 when getaddrinfo
// fails (reported through perror), else 0.
int resolve_hostname(const char* host, sockaddr_storage& addr);
// A literal IPv4 address, else a literal IPv6 address, else the result of
// resolve_hostname. For a literal only the family and the address are set.
int parse_address(const char* text, sockaddr_storage& addr);

// Same family and address bytes; families other than IPv4 and IPv6 are
// never equal. Ports are not compared.
bool same_address(const sockaddr_storage& a, const sockaddr_storage& b);
// 127.0.0.1 exactly, or ::1.
bool is_localhost(const sockaddr_storage& a);

// The resolver's last error (h_errno) as text. Not thread-safe: the texts
// with a number are formatted into a static buffer the next call overwrites.
const char* resolver_error_text();
