#pragma once
// Test support for the web tests: a folder of test certificates made at test time, and an
// HTTPS server on 127.0.0.1 in the test process whose replies a test scripts byte by byte
// (slow, with any status, without Content-Length, short, in small pieces).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorbelin::test {

/// A fresh temporary folder, removed with the object.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorbelin-web-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

/// Runs a command line; true when it exited with 0.
inline bool run_command(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

/// The test certificates of make_test_pki.sh, made once per test process.
inline const std::filesystem::path& test_pki() {
  static TempFolder folder;
  static bool made = [] {
    auto script = std::filesystem::path(__FILE__).parent_path() / "make_test_pki.sh";
    return run_command("bash '" + script.string() + "' '" + folder.path.string() + "'");
  }();
  if (!made) throw std::runtime_error("cannot make the test certificates");
  return folder.path;
}

/// One request as the server read it.
struct ReceivedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

/// The server's side of one connection, handed to the handler.
class Connection {
 public:
  Connection(SSL* ssl, const std::function<bool()>& stopping, std::condition_variable& wake,
             std::mutex& lock)
      : ssl_(ssl), stopping_(stopping), wake_(wake), lock_(lock) {}
  /// Sends bytes; false once the client has gone.
  bool send(const std::string& bytes) {
    return bytes.empty() || SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
  }
  /// Waits, returning early when the server stops.
  void pause(std::chrono::milliseconds time) {
    std::unique_lock guard(lock_);
    wake_.wait_for(guard, time, stopping_);
  }

 private:
  SSL* ssl_;
  const std::function<bool()>& stopping_;
  std::condition_variable& wake_;
  std::mutex& lock_;
};

/// A whole reply: status line, the given headers, Content-Length unless told not to.
inline std::string http_reply(int status, const std::string& body,
                              const std::vector<std::string>& headers = {},
                              bool with_length = true) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " Test\r\nConnection: close\r\n";
  for (const auto& header : headers) text += header + "\r\n";
  if (with_length) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

/// A JSON reply with status 200.
inline std::string json_reply(const std::string& json) {
  return http_reply(200, json, {"Content-Type: application/json"});
}

/// An HTTPS server on 127.0.0.1; each connection carries one request and one reply.
class HttpsTestServer {
 public:
  using Handler = std::function<void(const ReceivedRequest&, Connection&)>;

  /// Listens on the port (0: any free one) with the certificate pair of the test folder.
  explicit HttpsTestServer(Handler handler, const std::string& cert_name = "server",
                           unsigned short port = 0)
      : handler_(std::move(handler)) {
    signal(SIGPIPE, SIG_IGN);
    context_ = SSL_CTX_new(TLS_server_method());
    auto base = test_pki() / cert_name;
    if (SSL_CTX_use_certificate_chain_file(context_, (base.string() + ".pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, (base.string() + ".key").c_str(), SSL_FILETYPE_PEM) !=
            1) {
      throw std::runtime_error("cannot load the server certificate");
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~HttpsTestServer() {
    {
      std::lock_guard guard(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
  }

  unsigned short port() const { return port_; }
  /// "https://127.0.0.1:PORT" followed by the path.
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  /// The requests served so far.
  std::vector<ReceivedRequest> requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }

 private:
  void serve() {
    std::function<bool()> stopping = [this] { return stop_; };
    for (;;) {
      {
        std::lock_guard guard(lock_);
        if (stop_) break;
      }
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      int socket = ::accept(listener_, nullptr, nullptr);
      if (socket < 0) continue;
      timeval limit{5, 0};
      setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      connections_.emplace_back([this, socket, &stopping] { answer(socket, stopping); });
    }
    for (auto& connection : connections_) connection.join();
  }

  // One connection on a thread of its own, so that a slow reply holds up no other request.
  void answer(int socket, const std::function<bool()>& stopping) {
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, socket);
    if (SSL_accept(ssl) == 1) {
      if (auto request = read_request(ssl)) {
        {
          std::lock_guard guard(lock_);
          requests_.push_back(*request);
        }
        Connection connection(ssl, stopping, wake_, lock_);
        handler_(*request, connection);
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(socket);
    ERR_clear_error();
  }

  static std::optional<ReceivedRequest> read_request(SSL* ssl) {
    std::string data;
    char buffer[4096];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    ReceivedRequest request;
    std::string head = data.substr(0, head_end + 2);
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    request.method = first.substr(0, first.find(' '));
    request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    for (std::size_t at = line_end + 2; at < head.size();) {
      std::size_t end = head.find("\r\n", at);
      std::string line = head.substr(at, end - at);
      std::string name = line.substr(0, line.find(':'));
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(line.find(':') + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers[name] = value;
      at = end + 2;
    }
    request.body = data.substr(head_end + 4);
    std::size_t length = 0;
    if (auto found = request.headers.find("content-length"); found != request.headers.end()) {
      length = std::stoul(found->second);
    }
    while (request.body.size() < length) {
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      request.body.append(buffer, static_cast<std::size_t>(n));
    }
    return request;
  }

  Handler handler_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  unsigned short port_ = 0;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> connections_;  // only the accepting thread touches it
  std::thread thread_;
};

/// Sets an environment variable for the life of the object.
struct ScopedEnv {
  std::string name;
  ScopedEnv(std::string variable, const std::string& value) : name(std::move(variable)) {
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(name.c_str()); }
};

}  // namespace quorbelin::test
