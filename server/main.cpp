// corvanth-server: the game server's entry point.
//   corvanth-server --data DIR [--listen ADDRESS:PORT] [--pages DIR] [--bin DIR] [--smtp HOST:PORT]
//   corvanth-server --data DIR user add NAME [--sysop]     (the password on standard input)
//   corvanth-server --data DIR mail-in                     (one message on standard input)
//   ... [--maildir DIR]                                    (polls a Maildir for mail with orders)
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "accounts.h"
#include "api.h"
#include "db.h"
#include "games.h"
#include "host_run.h"
#include "mail_password.h"
#include "server_config.h"
#include "tool_cli.h"
#include "turns.h"
#ifdef CORVANTH_SERVER_MAIL
#include "server_mail.h"
#endif

namespace {

// Threads that serve requests.
constexpr size_t SERVER_WORKERS = 128;

// Set before the signal handlers are installed and cleared once listening has ended; while it is
// null a signal does nothing.
httplib::Server* running_server = nullptr;

void on_signal(int) {
  // Makes listen_after_bind return, so main goes on to stop the scheduler and exit normally.
  if (running_server) running_server->stop();
}

std::string default_pages() {
  std::error_code ec;
  char buf[4096];
  // readlink adds no end mark, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::filesystem::path self(std::string(buf, static_cast<size_t>(n)));
    // Found from the program's own place, so an installed tree can be moved:
    // /usr/bin/corvanth-server looks in /usr/share/corvanth/pages.
    std::filesystem::path installed = self.parent_path().parent_path() / "share/corvanth/pages";
    if (std::filesystem::is_directory(installed, ec)) return installed.string();
  }
  if (std::filesystem::is_directory(CORVANTH_SERVER_INSTALLED_PAGES, ec)) return CORVANTH_SERVER_INSTALLED_PAGES;
  // The last resort is returned without checking that it exists.
  return CORVANTH_SERVER_SOURCE_PAGES;
}

// Opens DATA: its folders, the host's configuration, the database (migrated).
int open_data(const std::string& data_arg, Db& db) {
  std::error_code ec;
  std::filesystem::create_directories(data_arg, ec);
  if (ec) {
    std::fprintf(stderr, "corvanth-server: %s: create_directories: %s\n", data_arg.c_str(), ec.message().c_str());
    return 3;
  }
  // canonical needs an existing path, so the folder is made first. The absolute path it gives
  // stays right even if the working directory changes.
  std::string data = std::filesystem::canonical(data_arg, ec).string();
  if (ec) {
    std::fprintf(stderr, "corvanth-server: %s: realpath: %s\n", data_arg.c_str(), ec.message().c_str());
    return 3;
  }
  ServerPaths paths = server_paths();
  paths.data = data;
  // Stored before host_setup_dirs, which is given no path of its own.
  server_set_paths(paths);
  if (std::string e = host_setup_dirs(); !e.empty()) {
    std::fprintf(stderr, "corvanth-server: %s\n", e.c_str());
    return 3;
  }
  if (std::string e = server_key_load(data); !e.empty()) {
    std::fprintf(stderr, "corvanth-server: %s\n", e.c_str());
    return 3;
  }
  std::string db_name = data + "/corvanth.db";
  db_set_path(db_name);
  if (DbStatus s = Db::open(db_name, db); !s) {
    std::fprintf(stderr, "corvanth-server: %s\n", s.error.c_str());
    return 3;
  }
  if (DbStatus s = db_migrate(db); !s) {
    std::fprintf(stderr, "corvanth-server: %s: %s\n", db_name.c_str(), s.error.c_str());
    return 3;
  }
  return 0;
}

int user_add_command(Db& db, const std::string& name, bool sysop) {
  std::string password;
  // Fails only when there is no input at all; an empty line goes on to user_add as an empty
  // password.
  if (!std::getline(std::cin, password)) {
    std::fprintf(stderr, "corvanth-server: user add: give the password on standard input\n");
    return 10;
  }
  // A line ended with CR LF would otherwise leave the CR in the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::string error;
  int http = user_add(db, name, password, sysop ? "sysop" : "player", "", error);
  if (http != 201) {
    std::fprintf(stderr, "corvanth-server: user add: %s\n", error.c_str());
    // The exit code tells a failure of the server (3) from a request that was turned down (10).
    return http == 500 ? 3 : 10;
  }
  std::printf("user %s added as %s\n", name.c_str(), sysop ? "sysop" : "player");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the key is made or a password hashed. It returns 1 when the library is
  // already set up, so only a negative result is a failure.
  if (sodium_init() < 0) {
    std::fprintf(stderr, "corvanth-server: sodium_init failed\n");
    return 9;
  }
  CLI::App app{"The Corvanth game server: accounts, games, orders, turns at their deadlines, reports."};
  ServerConfig config;
  std::string data;
  app.add_option("--data", data, "the server's data directory (made at first start)")->required();
  app.add_option("--listen", config.listen, "address and port to listen on")->capture_default_str();
  app.add_option("--pages", config.pages, "the folder of the pages");
  app.add_option("--bin", config.bin, "the folder of the host's programs");
  app.add_option("--smtp", config.smtp, "the mail relay, HOST:PORT (without it mail goes to DATA/outbox/)");
  app.add_option("--maildir", config.maildir, "a Maildir to poll for mail with orders");
  // At most one command; with none the program goes on to serve.
  app.require_subcommand(0, 1);
  CLI::App* user = app.add_subcommand("user", "manage accounts");
  user->require_subcommand(1);
  CLI::App* add = user->add_subcommand("add", "adds an account; the password is read from standard input");
  std::string user_name;
  bool user_sysop = false;
  add->add_option("NAME", user_name, "the account's name")->required();
  add->add_flag("--sysop", user_sysop, "the account is a sysop's");
  CLI::App* mail_in = app.add_subcommand("mail-in", "reads one mail with orders from standard input");
  // A result of 0 or more ends the program with that exit code; a negative one means carry on.
  if (int rc = tool_parse(app, argc, argv, "corvanth-server"); rc >= 0) return rc;

  host_set_self(argv[0]);
  if (!config.bin.empty()) host_set_bin_dir(config.bin);
  Db db;
  if (int rc = open_data(data, db); rc != 0) return rc;
  // Read again because open_data has stored the absolute data path there; only the pages are
  // changed before it is put back.
  ServerPaths paths = server_paths();
  paths.pages = config.pages.empty() ? default_pages() : config.pages;
  server_set_paths(paths);
  // Must come before server_mail_install, which adds the robot's address to this configuration;
  // set afterwards, it would wipe the address out.
  server_set_config(config);
#ifdef CORVANTH_SERVER_MAIL
  if (std::string e = server_mail_install(db, paths.data, config.smtp, config.maildir); !e.empty()) {
    std::fprintf(stderr, "corvanth-server: mail: %s\n", e.c_str());
    return 3;
  }
#endif

  // The commands return before the lock is taken, so they also work while a server runs on the
  // same data.
  if (add->parsed()) return user_add_command(db, user_name, user_sysop);
  if (mail_in->parsed()) {
    if (const MailInCommand& cmd = mail_in_command()) return cmd(db);
    std::fprintf(stderr, "corvanth-server: mail-in: this server was built without mail\n");
    return 10;
  }

  // The last colon splits address and port, since an IPv6 address has colons of its own:
  // "[::1]:8080" gives "[::1]" and 8080, and the brackets are then taken off.
  size_t colon = config.listen.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "corvanth-server: --listen needs ADDRESS:PORT\n");
    return 10;
  }
  std::string host = config.listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int port = std::atoi(config.listen.c_str() + colon + 1);
  // atoi gives 0 for text that is no number, so a missing port is refused here together with port
  // 0.
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "corvanth-server: --listen: bad port in %s\n", config.listen.c_str());
    return 10;
  }

  std::string setup;
  if (DbStatus s = setup_token_make(db, setup); !s) {
    std::fprintf(stderr, "corvanth-server: %s\n", s.error.c_str());
    return 3;
  }
  // One server per data directory: a second one would play the same turns.
  std::string lock_name = paths.data + "/server.lock";
  // The descriptor stays open until the process ends, and the lock with it. The system drops the
  // lock even after a crash, so a server.lock left behind blocks nobody. O_CLOEXEC keeps programs
  // started by the server from inheriting the lock and holding it longer.
  int lock_fd = ::open(lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) {
    std::fprintf(stderr, "corvanth-server: %s: open: %s\n", lock_name.c_str(), std::strerror(errno));
    return 3;
  }
  // LOCK_NB makes a second server fail at once instead of waiting for the first to end.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "corvanth-server: %s: flock: another server uses this data directory\n", lock_name.c_str());
    return 5;
  }

  httplib::Server server;
  // A worker serves one connection at a time, for as long as it is kept
  // alive: enough workers that many players' browsers are served at once,
  // and replies sent at once instead of held for the client's
  // acknowledgement (Nagle's algorithm).
  server.new_task_queue = [] { return new httplib::ThreadPool(SERVER_WORKERS); };
  server.set_tcp_nodelay(true);
  // An idle connection gives its worker back after two seconds.
  server.set_keep_alive_timeout(2);
  api_install(server);
  // The address is taken only when free (no SO_REUSEPORT, which would let
  // a second server share it), and the queue of connections waiting to be
  // accepted is as long as the system allows, not the library's 5.
  int listen_fd = -1;
  server.set_socket_options([&listen_fd](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_fd = sock;
  });
  // The order matters: bind_to_port runs the callback above, which fills listen_fd, and only then
  // can listen be called again on that socket with the longer queue.
  if (!server.bind_to_port(host, port) || listen_fd < 0 || ::listen(listen_fd, SOMAXCONN) != 0) {
    std::fprintf(stderr, "corvanth-server: cannot listen on %s\n", config.listen.c_str());
    return 3;
  }
  std::printf("corvanth-server: serving http://%s/ from %s\n", config.listen.c_str(), paths.data.c_str());
  if (!setup.empty())
    std::printf("corvanth-server: set the sysop's password at http://%s/setup.html?token=%s\n", config.listen.c_str(),
                setup.c_str());
  // When standard output is a pipe or a file, these lines would otherwise sit in the buffer while
  // the server runs.
  std::fflush(stdout);

  running_server = &server;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // Writing to a connection the client has closed would otherwise end the whole process; now the
  // write just returns an error.
  signal(SIGPIPE, SIG_IGN);
  // Run only once the address is taken, so a server that cannot listen plays no turns and sends no
  // mail. The hooks go before the scheduler, so the mail dispatcher has been set up when the first
  // turn's reports are queued.
  for (const StartHook& hook : start_hooks()) hook();
  scheduler_start();
  // Blocks here until a signal stops the server or listening fails; the scheduler is stopped in
  // both cases.
  bool ok = server.listen_after_bind();
  scheduler_stop();
  running_server = nullptr;
  return ok ? 0 : 3;
}
