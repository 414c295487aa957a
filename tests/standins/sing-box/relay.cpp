// Log output and the direct relay behind the local SOCKS, HTTP and mixed inbounds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>
#include <thread>

#include "standin.h"

namespace standin {
namespace {

std::mutex g_logMutex;
bool g_logDisabled = false;
bool g_logTimestamp = true;
const auto g_start = std::chrono::steady_clock::now();
// Atomic because sessions are constructed on their own threads; each takes one value by
// post-increment, starting from a random number, and unsigned wraparound is harmless.
std::atomic<unsigned> g_connectionId{static_cast<unsigned>(std::random_device{}())};

// send may take only part of the data, so the loop advances until nothing is left. MSG_NOSIGNAL
// turns a write to a closed peer into a false return instead of a SIGPIPE that would end the
// process.
bool writeAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
bool writeAll(int fd, const std::string &s) { return writeAll(fd, s.data(), s.size()); }

// A close before size bytes have arrived counts as failure, like an error. It never reads past
// size, so bytes a client sends early, behind its SOCKS request, stay queued for pipeBoth.
bool readExact(int fd, unsigned char *out, size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, out, size, 0);
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Accepts any IPv4 literal; the loopback limit is enforced earlier, by admit. The caller owns the
// returned descriptor, and on -1 nothing is left open.
int connectLoopback(const std::string &ipv4, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies both ways until both sides have closed their sending half.
void pipeBoth(int a, int b) {
  bool aOpen = true, bOpen = true;
  char buf[16384];
  while (aOpen || bOpen) {
    // A finished side asks for no events, but poll can still report POLLHUP or POLLERR for it,
    // which is why the loop below tests open before looking at revents.
    pollfd fds[2] = {{a, static_cast<short>(aOpen ? POLLIN : 0), 0}, {b, static_cast<short>(bOpen ? POLLIN : 0), 0}};
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      bool &open = i == 0 ? aOpen : bOpen;
      if (!open || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int from = i == 0 ? a : b, to = i == 0 ? b : a;
      const ssize_t n = ::recv(from, buf, sizeof buf, 0);
      if (n <= 0) {
        // End of input on one side only closes the sending half of the other, so a client that has
        // finished its request can still receive the answer.
        open = false;
        ::shutdown(to, SHUT_WR);
      } else if (!writeAll(to, buf, static_cast<size_t>(n))) {
        // The receiver is gone, so both directions stop at once; clearing both flags also skips
        // the other side in this pass.
        aOpen = bOpen = false;
      }
    }
  }
}

std::string peerText(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) return "unknown";
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(addr.sin_port));
}

// Owns the client descriptor and closes it on destruction, while the upstream socket is closed by
// the handler that dialled it. It keeps its own copy of the listener data.
class Session {
 public:
  Session(int fd, const InboundListener &inbound, bool refuse)
      : fd_(fd), inbound_(inbound), refuse_(refuse), id_(g_connectionId++) {}
  ~Session() { ::close(fd_); }

  void run() {
    log("INFO", "inbound/" + inbound_.type + "[" + inbound_.tag + "]: inbound connection from " + peerText(fd_));
    if (inbound_.type == "socks") return socks();
    if (inbound_.type == "http") return http();
    unsigned char first = 0;
    // Peeking leaves the byte queued, so the chosen handler still reads the complete message. A
    // SOCKS5 greeting starts with the byte 5, an HTTP request with a letter such as 'C' (67).
    if (::recv(fd_, &first, 1, MSG_PEEK) != 1) return;
    first == 5 ? socks() : http();
  }

 private:
  void log(const char *level, const std::string &text) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened_).count();
    logLine(level, "[" + std::to_string(id_) + " " + std::to_string(ms) + "ms] " + text);
  }

  // Empty when the destination may be used; otherwise the reason it is refused.
  std::string admit(const std::string &host, int port, std::string &ipv4) {
    const std::string target = host + ":" + std::to_string(port);
    log("INFO", "inbound/" + inbound_.type + "[" + inbound_.tag + "]: inbound connection to " + target);
    // The address check precedes the refuse switch, so an outside target is "forbidden" even while
    // refusing. HTTP maps that to 403 and "refused" to 502; SOCKS answers both with code 2. ipv4
    // is filled in only when this check passes.
    if (!isLoopbackDestination(host, ipv4)) {
      log("ERROR", "outbound/direct[direct]: refusing connection to " + target + ": test core relays only within 127.0.0.0/8");
      return "forbidden";
    }
    if (refuse_) {
      log("ERROR", "outbound/direct[direct]: connection to " + target + " refused by the test control file");
      return "refused";
    }
    return {};
  }

  int dial(const std::string &ipv4, int port) {
    const std::string target = ipv4 + ":" + std::to_string(port);
    const int up = connectLoopback(ipv4, port);
    if (up < 0) {
      log("ERROR", "outbound/direct[direct]: dial tcp " + target + ": connect: connection refused");
    } else {
      log("INFO", "outbound/direct[direct]: outbound connection to " + target);
    }
    return up;
  }

  void socks() {
    unsigned char head[2];
    if (!readExact(fd_, head, 2) || head[0] != 5) return;
    // The second greeting byte counts the offered methods. Bytes 5, 2, 0, 2 give methods {0, 2},
    // which contains 0 (no authentication) and is accepted; a count of zero leaves the string
    // empty and is rejected.
    std::string methods(head[1], '\0');
    if (head[1] && !readExact(fd_, reinterpret_cast<unsigned char *>(methods.data()), head[1])) return;
    if (methods.find('\0') == std::string::npos) {
      writeAll(fd_, std::string("\x05\xff", 2));
      return;
    }
    // The explicit length is needed because the second byte is zero and would otherwise end the
    // string after one byte.
    writeAll(fd_, std::string("\x05\x00", 2));
    unsigned char req[4];
    if (!readExact(fd_, req, 4) || req[0] != 5) return;
    std::string host;
    if (req[3] == 1) {
      unsigned char a[4];
      if (!readExact(fd_, a, 4)) return;
      host = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
    } else if (req[3] == 3) {
      unsigned char len = 0;
      if (!readExact(fd_, &len, 1)) return;
      host.assign(len, '\0');
      if (len && !readExact(fd_, reinterpret_cast<unsigned char *>(host.data()), len)) return;
    } else if (req[3] == 4) {
      unsigned char a[16];
      if (!readExact(fd_, a, 16)) return;
      char text[INET6_ADDRSTRLEN] = {};
      inet_ntop(AF_INET6, a, text, sizeof text);
      // Brackets keep the port distinct in the log. admit then refuses the address, since the
      // destination check takes only IPv4 literals and "localhost"; even [::1] fails.
      host = std::string("[") + text + "]";
    } else {
      return reply(8);
    }
    unsigned char portBytes[2];
    if (!readExact(fd_, portBytes, 2)) return;
    // Network byte order: bytes 31 and 144 give 31 * 256 + 144 = 8080.
    const int port = portBytes[0] << 8 | portBytes[1];
    if (req[1] != 1) return reply(7);  // only CONNECT
    std::string ipv4;
    if (!admit(host, port, ipv4).empty()) return reply(2);
    const int up = dial(ipv4, port);
    if (up < 0) return reply(5);
    // Success is announced only after the upstream connect, so the client can still be told of a
    // failure.
    reply(0);
    pipeBoth(fd_, up);
    ::close(up);
  }

  void reply(unsigned char code) {
    const unsigned char r[10] = {5, code, 0, 1, 127, 0, 0, 1, 0, 0};
    writeAll(fd_, reinterpret_cast<const char *>(r), sizeof r);
  }

  void http() {
    std::string head;
    char buf[4096];
    size_t end;
    // Searching the whole buffer again finds a terminator split across two reads. The size test
    // runs before each read, so head can exceed 65536 by at most one buffer.
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
      if (head.size() > 65536) return status(431, "Request Header Fields Too Large");
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<size_t>(n));
    }
    // rest holds body or tunnel bytes that arrived with the headers. head keeps the CRLF of its
    // last line, so the header loop below finds an end for every line.
    std::string rest = head.substr(end + 4);
    head.resize(end + 2);
    const size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const size_t s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
    if (s1 == std::string::npos || s2 == s1) return status(400, "Bad Request");
    const std::string method = requestLine.substr(0, s1);
    const std::string target = requestLine.substr(s1 + 1, s2 - s1 - 1);
    const std::string version = requestLine.substr(s2 + 1);

    std::string hostPort, path = "/";
    if (method == "CONNECT") {
      hostPort = target;
    } else if (target.rfind("http://", 0) == 0) {
      const size_t slash = target.find('/', 7);
      hostPort = target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
      if (slash != std::string::npos) path = target.substr(slash);
    } else {
      return status(400, "Bad Request");
    }
    std::string host = hostPort;
    int port = method == "CONNECT" ? 443 : 80;
    const size_t colon = hostPort.rfind(':');
    // A colon with ']' after it belongs to an IPv6 literal: "[::1]" keeps the default port, while
    // "[::1]:80" splits at the last colon.
    if (colon != std::string::npos && hostPort.find(']', colon) == std::string::npos) {
      host = hostPort.substr(0, colon);
      try {
        port = std::stoi(hostPort.substr(colon + 1));
      } catch (...) {
        return status(400, "Bad Request");
      }
    }
    std::string ipv4;
    const std::string refusal = admit(host, port, ipv4);
    if (refusal == "forbidden") return status(403, "Forbidden");
    if (!refusal.empty()) return status(502, "Bad Gateway");
    const int up = dial(ipv4, port);
    if (up < 0) return status(502, "Bad Gateway");
    if (method == "CONNECT") {
      writeAll(fd_, "HTTP/1.1 200 Connection established\r\n\r\n");
    } else {
      // Forward in origin form without the proxy's own headers; one request per connection.
      std::string out = method + " " + path + " " + version + "\r\n";
      size_t pos = lineEnd + 2;
      while (pos < head.size()) {
        const size_t next = head.find("\r\n", pos);
        const std::string line = head.substr(pos, next - pos);
        pos = next + 2;
        std::string lower = line.substr(0, line.find(':'));
        for (auto &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // These headers concern only the hop between client and proxy. The relay adds its own
        // "Connection: close", so the server closes after one response and that direction of
        // pipeBoth can end.
        if (lower.rfind("proxy-", 0) == 0 || lower == "connection" || lower == "keep-alive") continue;
        out += line + "\r\n";
      }
      out += "Connection: close\r\n\r\n";
      writeAll(up, out);
    }
    // These bytes have already left the client socket, so pipeBoth would never see them; they must
    // go out after the headers and before the relay starts.
    if (!rest.empty()) writeAll(up, rest);
    pipeBoth(fd_, up);
    ::close(up);
  }

  void status(int code, const std::string &reason) {
    writeAll(fd_, "HTTP/1.1 " + std::to_string(code) + " " + reason +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }

  int fd_;
  InboundListener inbound_;
  bool refuse_;
  unsigned id_;
  std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
};

}  // namespace

void setLogOptions(bool disabled, bool timestamp) {
  g_logDisabled = disabled;
  g_logTimestamp = timestamp;
}

void logLine(const char *level, const std::string &message) {
  std::lock_guard lock(g_logMutex);
  if (g_logDisabled) return;
  if (g_logTimestamp) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%z %Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(stderr, "%s %s %s\n", stamp, level, message.c_str());
  } else {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - g_start).count();
    // Seconds since program start, padded to four digits: after 7 seconds an INFO line begins
    // "INFO[0007]".
    std::fprintf(stderr, "%s[%04lld] %s\n", level, static_cast<long long>(secs), message.c_str());
  }
  std::fflush(stderr);
}

// Shares the mutex with logLine so lines do not mix, but ignores the disabled switch and adds no
// level or time.
void rawLine(const std::string &text, bool toStdout) {
  std::lock_guard lock(g_logMutex);
  FILE *out = toStdout ? stdout : stderr;
  std::fprintf(out, "%s\n", text.c_str());
  std::fflush(out);
}

bool isLoopbackDestination(const std::string &host, std::string &resolvedIpv4) {
  if (host == "localhost") {
    resolvedIpv4 = "127.0.0.1";
    return true;
  }
  in_addr addr{};
  if (inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;  // never resolve names
  if ((ntohl(addr.s_addr) >> 24) != 127) return false;
  resolvedIpv4 = host;
  return true;
}

// The lambda copies inbound, so the caller's listener need not outlive the thread. The descriptor
// passes to the Session, and the caller must not close it.
void serveConnection(int clientFd, const InboundListener &inbound, bool refuse) {
  std::thread([clientFd, inbound, refuse] { Session(clientFd, inbound, refuse).run(); }).detach();
}

}  // namespace standin
