// Raw TCP for hostile-input tests: requests an HTTP client library would refuse to send, idle
// connections, and replies read to the end of the stream.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

namespace hrp::testing {

// Connects to 127.0.0.1:port; with `blocking` false the connect may still be in progress.
inline int ConnectLoopback(int port, bool blocking = true) {
  int sock = socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
  if (sock < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
      !(!blocking && errno == EINPROGRESS)) {
    close(sock);
    return -1;
  }
  return sock;
}

struct RawReply {
  int status = 0;    // 0 when the server closed without a reply
  std::string text;  // everything the server sent
  std::string body;  // after the blank line
};

// Sends `request` in pieces (stopping quietly when the server closes), then reads until the
// server closes or `wait` passes.
inline RawReply SendRaw(int port, const std::string& request,
                        std::chrono::milliseconds wait = std::chrono::seconds(20)) {
  RawReply reply;
  int sock = ConnectLoopback(port);
  if (sock < 0) return reply;
  for (size_t sent = 0; sent < request.size();) {
    ssize_t n = send(sock, request.data() + sent, std::min<size_t>(request.size() - sent, 65536),
                     MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  char buffer[8192];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{sock, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = recv(sock, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.text.append(buffer, static_cast<size_t>(n));
  }
  close(sock);
  if (reply.text.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::atoi(reply.text.c_str() + 9);
  size_t blank = reply.text.find("\r\n\r\n");
  if (blank != std::string::npos) reply.body = reply.text.substr(blank + 4);
  return reply;
}

}  // namespace hrp::testing
