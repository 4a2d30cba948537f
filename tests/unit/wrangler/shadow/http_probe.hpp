#pragma once

// A plain HTTP/1.1 exchange over a loopback socket, with full control of the
// headers (Host and forwarding headers included), for tests of dev servers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tollbrook::testing {

struct HttpReply {
  int status = 0;  // 0: no answer
  std::string head;
  std::string body;
};

class Socket {
 public:
  explicit Socket(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval timeout{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool connected() const { return connected_; }
  bool send_all(const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads one reply: its head, then a Content-Length body or a chunked one.
  std::string read_reply() {
    std::string data = read_until("\r\n\r\n");
    const auto head_end = data.find("\r\n\r\n");
    if (head_end == std::string::npos)
      return data;
    std::string head = data.substr(0, head_end);
    for (auto& c : head)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head.find("transfer-encoding: chunked") != std::string::npos) {
      while (data.find("\r\n0\r\n\r\n", head_end) == std::string::npos &&
             data.compare(head_end + 4, 5, "0\r\n\r\n") != 0 && read_more(data)) {
      }
      return data;
    }
    const auto length_at = head.find("content-length:");
    const std::size_t length =
        length_at == std::string::npos ? 0 : std::stoul(head.substr(length_at + 15));
    while (data.size() < head_end + 4 + length && read_more(data)) {
    }
    return data;
  }

  // Reads until `marker` is seen, the peer closes, or the time-out passes.
  std::string read_until(const std::string& marker) {
    std::string data;
    while (marker.empty() || data.find(marker) == std::string::npos) {
      if (!read_more(data))
        break;
    }
    return data;
  }

  bool read_more(std::string& data) {
    char buffer[8192];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0)
      return false;
    data.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

 private:
  int fd_;
  bool connected_ = false;
};

inline std::string dechunk(const std::string& body) {
  std::string out;
  std::size_t pos = 0;
  while (pos < body.size()) {
    const auto line_end = body.find("\r\n", pos);
    if (line_end == std::string::npos)
      break;
    const auto size = std::stoul(body.substr(pos, line_end - pos), nullptr, 16);
    if (size == 0)
      break;
    out += body.substr(line_end + 2, size);
    pos = line_end + 2 + size + 2;
  }
  return out;
}

inline HttpReply parse_reply(const std::string& raw) {
  HttpReply reply;
  const auto head_end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.", 0) != 0 || head_end == std::string::npos) {
    reply.body = raw;  // shown by failing expectations
    return reply;
  }
  reply.status = std::stoi(raw.substr(9, 3));
  reply.head = raw.substr(0, head_end);
  reply.body = raw.substr(head_end + 4);
  std::string lower = reply.head;
  for (auto& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("transfer-encoding: chunked") != std::string::npos)
    reply.body = dechunk(reply.body);
  return reply;
}

inline HttpReply http_request(std::uint16_t port, const std::string& method,
                              const std::string& path,
                              std::vector<std::pair<std::string, std::string>> headers = {},
                              const std::string& body = "") {
  Socket socket(port);
  if (!socket.connected())
    return {};
  std::string request = method + " " + path + " HTTP/1.1\r\n";
  bool has_host = false;
  for (const auto& [name, value] : headers)
    has_host = has_host || name == "Host";
  if (!has_host)
    request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [name, value] : headers)
    request += name + ": " + value + "\r\n";
  // A GET without a body says nothing about one, as browsers and curl do.
  if (!(body.empty() && (method == "GET" || method == "HEAD")))
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // No "Connection: close": the dev server's proxy passes it on to the
  // runtime, which then drops connections other requests are using.
  request += "\r\n";
  if (!socket.send_all(request + body))
    return {};
  return parse_reply(socket.read_reply());
}

}  // namespace tollbrook::testing
