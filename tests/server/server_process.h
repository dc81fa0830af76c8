// Test support for the game server: a corvanth-server process on a free
// loopback port over a scratch data directory, and HTTP calls to it with a
// session (cookie and CSRF token) as a browser keeps them.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

class ServerProcess {
 public:
  // Starts the server over `data` (made if missing); `bin` is given as
  // --bin when not empty.  Waits until it answers.
  explicit ServerProcess(const std::string& data, const std::string& bin = "");
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  bool running() const { return pid_ > 0; }
  // What it printed on standard output and standard error so far.
  std::string output() const;
  // The setup token of the first start's link, if printed.
  std::string setup_token() const;
  // SIGTERM and wait; or SIGKILL.
  void stop();
  void kill9();
  // Waits for a server that ends by itself (killed by a stand-in host).
  bool wait_exit(int seconds);

 private:
  std::string data_;
  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A caller of the API: anonymous until it signs up or logs in.
class ApiClient {
 public:
  explicit ApiClient(int port);
  // The session of `other`, for a server on another port (after a restart).
  ApiClient(int port, const ApiClient& other) : ApiClient(other) { port_ = port; }
  struct Answer {
    int status = 0;
    std::string body;
    nlohmann::json json;  // discarded when the body is not JSON
    std::string content_type;
    std::string set_cookie;
  };
  Answer get(const std::string& path);
  Answer post(const std::string& path, const nlohmann::json& body = nlohmann::json::object());
  Answer put_text(const std::string& path, const std::string& text);
  // Calls without the CSRF header, to see them refused.
  Answer post_without_csrf(const std::string& path, const nlohmann::json& body = nlohmann::json::object());
  Answer raw(const std::string& method, const std::string& path, const std::string& body,
             const std::string& content_type, bool csrf);

  Answer signup(const std::string& name, const std::string& password);
  Answer login(const std::string& name, const std::string& password);
  const std::string& cookie() const { return cookie_; }
  const std::string& csrf() const { return csrf_; }
  void set_csrf(const std::string& csrf) { csrf_ = csrf; }

 private:
  int port_;
  std::string cookie_;  // "corvanth_session=..."
  std::string csrf_;
  void take_session(const Answer& a);
};

// The server's programs in the build tree.
std::string server_program();
// A bin folder with the stand-in host linked under the host's names.
std::string standin_bin(const std::string& dir);
