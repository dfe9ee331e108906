// Sockets and pipes under a link: opening TCPIP and Local endpoints, accepting the one peer of
// a listening link, and non-blocking writes that never raise SIGPIPE.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace cvx_link {

// Each returns MLEOK or an error code, with `why` naming the failure.
int tcp_connect(const std::string& host, const std::string& port, double timeout, int* fd,
                std::string* why);
int tcp_listen(const std::string& host, const std::string& port, int* fd, std::string* name,
               std::string* why);
int local_connect(const std::string& path, double timeout, int* fd, std::string* why);
int local_listen(const std::string& path, int* fd, std::string* why);
int accept_peer(int listen_fd, int timeout_ms, int* fd, std::string* why);

bool make_nonblocking(int fd);
bool is_socket(int fd);
// One non-blocking write attempt; -1 with errno as write(2).
ssize_t write_some(int fd, bool socket, const uint8_t* p, size_t n);
// Milliseconds for poll from a timeout in seconds (rounded up, capped).
int timeout_ms(double seconds);

}  // namespace cvx_link
