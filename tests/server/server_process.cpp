/*
 * Runs the real server as a child process and talks to it over HTTP on the loopback address. The
 * child writes to a log file, which is the only channel back: it tells when the server is ready
 * and holds the setup token. pid_ ties the process methods together, since a value of 0 or less
 * means there is no child to signal or wait for, and it goes back to -1 as soon as a child has
 * been reaped. Client calls all go through raw(), which adds the cookie and CSRF token that a
 * signup or login stored earlier.
 */
#include "server_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. The
// socket is closed again so the server can bind the number itself; should something else take it
// in between, the constructor tries another.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// A file that doesn't exist yet reads as an empty string, so the log can be polled before the
// child has created it.
std::string slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::string server_program() { return CORVANTH_SERVER_BIN; }

// Links both program names to one script and returns the directory, or an empty string if a link
// fails. Old links are removed first, so it can be called again for the same directory. The
// variables are set in this process, and a server inherits them only if it is started afterwards.
std::string standin_bin(const std::string& dir) {
  ::mkdir(dir.c_str(), 0755);
  for (const char* name : {"corvanth", "corvanth-admin"}) {
    std::string link = dir + "/" + name;
    ::unlink(link.c_str());
    if (::symlink(CORVANTH_STANDIN_SCRIPT, link.c_str()) != 0) return {};
  }
  ::setenv("CORVANTH_STANDIN_HOST", CORVANTH_HOST_DIR, 1);
  ::setenv("CORVANTH_STANDIN_TOOLS", CORVANTH_TOOLS_DIR, 1);
  return dir;
}

ServerProcess::ServerProcess(const std::string& data, const std::string& bin) : data_(data) {
  // Up to five tries, each with a new port and log. A try that fails leaves pid_ at -1, which
  // keeps the loop going.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = free_port();
    log_ = data + ".log." + std::to_string(port_);
    std::vector<std::string> args = {server_program(), "--data", data, "--listen",
                                     "127.0.0.1:" + std::to_string(port_)};
    if (!bin.empty()) {
      args.push_back("--bin");
      args.push_back(bin);
    }
    pid_t pid = ::fork();
    if (pid == 0) {
      int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      std::vector<char*> argv;
      // execv wants writable char pointers and a null at the end; args owns the strings and stays
      // alive until the call.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    pid_ = pid;
    bool up = false;
    // 200 waits of 25 ms give the server about five seconds per try.
    for (int i = 0; i < 200 && !up; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      if (output().find("serving http://") != std::string::npos) up = true;
      int st = 0;
      // Reaps a child that has already exited. Clearing pid_ also keeps stop() from later
      // signalling a number the system may have given to another process.
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
    }
    if (!up && pid_ > 0) kill9();
  }
}

ServerProcess::~ServerProcess() { stop(); }

std::string ServerProcess::output() const { return slurp(log_); }

std::string ServerProcess::setup_token() const {
  std::string out = output();
  size_t at = out.find("setup.html?token=");
  if (at == std::string::npos) return {};
  // 17 is the length of "setup.html?token=", and the token is the 64 characters after it.
  return out.substr(at + 17, 64);
}

// Asks the server to end and waits without a time limit until it has. A second call does nothing,
// so the destructor may follow an explicit stop.
void ServerProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int st = 0;
  ::waitpid(pid_, &st, 0);
  pid_ = -1;
}

// SIGKILL can't be caught, so the server gets no chance to finish or clean up.
void ServerProcess::kill9() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int st = 0;
  ::waitpid(pid_, &st, 0);
  pid_ = -1;
}

// Looks 20 times a second, so 3 seconds make 60 checks. True also when there was no child to begin
// with.
bool ServerProcess::wait_exit(int seconds) {
  for (int i = 0; i < seconds * 20 && pid_ > 0; ++i) {
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pid_ <= 0;
}

ApiClient::ApiClient(int port) : port_(port) {}

// Opens a new connection for each call, so the session lives only in the headers set here. If no
// response arrives, the Answer keeps its default values.
ApiClient::Answer ApiClient::raw(const std::string& method, const std::string& path, const std::string& body,
                                 const std::string& content_type, bool csrf) {
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(120, 0);
  httplib::Headers headers;
  if (!cookie_.empty()) headers.emplace("Cookie", cookie_);
  if (csrf && !csrf_.empty()) headers.emplace("X-CSRF-Token", csrf_);
  httplib::Result r = method == "GET"    ? cli.Get(path.c_str(), headers)
                      : method == "PUT"  ? cli.Put(path.c_str(), headers, body, content_type.c_str())
                      : method == "DELETE" ? cli.Delete(path.c_str(), headers, body, content_type.c_str())
                                           : cli.Post(path.c_str(), headers, body, content_type.c_str());
  Answer a;
  if (!r) return a;
  a.status = r->status;
  a.body = r->body;
  a.content_type = r->get_header_value("Content-Type");
  a.set_cookie = r->get_header_value("Set-Cookie");
  // The last argument turns exceptions off: a body that isn't JSON, such as the SVG map, gives a
  // discarded value.
  a.json = nlohmann::json::parse(a.body, nullptr, false);
  return a;
}

ApiClient::Answer ApiClient::get(const std::string& path) { return raw("GET", path, "", "", true); }
ApiClient::Answer ApiClient::post(const std::string& path, const nlohmann::json& body) {
  return raw("POST", path, body.dump(), "application/json", true);
}
ApiClient::Answer ApiClient::post_without_csrf(const std::string& path, const nlohmann::json& body) {
  return raw("POST", path, body.dump(), "application/json", false);
}
ApiClient::Answer ApiClient::put_text(const std::string& path, const std::string& text) {
  return raw("PUT", path, text, "text/plain", true);
}

// A failed login leaves the earlier session in place. From "corvanth_session=abc; Path=/" only
// "corvanth_session=abc" is kept, as the attributes aren't sent back.
void ApiClient::take_session(const Answer& a) {
  if (a.status != 200 && a.status != 201) return;
  size_t semi = a.set_cookie.find(';');
  cookie_ = a.set_cookie.substr(0, semi);
  if (a.json.is_object() && a.json.contains("csrf_token")) csrf_ = a.json["csrf_token"].get<std::string>();
}

ApiClient::Answer ApiClient::signup(const std::string& name, const std::string& password) {
  Answer a = post("/api/signup", {{"name", name}, {"password", password}});
  take_session(a);
  return a;
}

ApiClient::Answer ApiClient::login(const std::string& name, const std::string& password) {
  Answer a = post("/api/login", {{"name", name}, {"password", password}});
  take_session(a);
  return a;
}
