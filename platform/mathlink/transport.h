// Sockets and pipes under a link: opening TCPIP and Local endpoints, accepting the one peer of
// a listening link, and non-blocking writes that never raise SIGPIPE.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace cvx_link {

// Each returns MLEOK or an error code, with `why` naming the failure.
int tcpConnect(const std::string& host, const std::string& port, double timeout, int* fd,
               std::string* why);
int tcpListen(const std::string& host, const std::string& port, int* fd, std::string* name,
              std::string* why);
int localConnect(const std::string& path, double timeout, int* fd, std::string* why);
int localListen(const std::string& path, int* fd, std::string* why);
int acceptPeer(int listenFd, int timeoutMs, int* fd, std::string* why);

bool makeNonblocking(int fd);
bool isSocket(int fd);
// One non-blocking write attempt; -1 with errno as write(2).
ssize_t writeSome(int fd, bool socket, const uint8_t* p, size_t n);
// Milliseconds for poll from a timeout in seconds (rounded up, capped).
int timeoutMs(double seconds);
// A monotonic clock in milliseconds, and what is left of a deadline on it (-1: none).
long long nowMs();
int msUntil(long long deadline);

}  // namespace cvx_link
