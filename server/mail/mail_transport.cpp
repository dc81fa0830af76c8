/*
 * Delivers one queued mail, either to an SMTP relay through libcurl or as a file in an outbox
 * directory. Both transports report a SendResult, whose outcome tells the caller whether a retry
 * makes sense. smtp_parse_address fills in the relay's host and port and touches the settings only
 * once the whole text has been accepted.
 */
#include "mail_transport.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

bool smtp_parse_address(const std::string& text, SmtpSettings& settings) {
  std::string host = text;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    if (close == std::string::npos) return false;
    // The brackets stay part of the host, because the URL built in SmtpTransport::send needs them
    // around an IPv6 address.
    host = text.substr(0, close + 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return false;
      port = text.substr(close + 2);
    }
  } else if (std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty() || host == "[]") return false;
  int number = 25;
  // The test for a final ':' catches "HOST:", where the port is empty although a colon was given;
  // "HOST" alone keeps port 25.
  if (!port.empty() || text.back() == ':') {
    // Five digits at most keep the number at or below 99999, so it cannot overflow before the
    // range check.
    if (port.empty() || port.size() > 5) return false;
    number = 0;
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 65535) return false;
  }
  settings.host = host;
  settings.port = number;
  return true;
}

namespace {

void curl_start() {
  static std::once_flag once;
  // libcurl's global set-up has to come before its other use and run once, even when several
  // transports are constructed at the same time.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Keeps the read position between calls of read_upload. The content is borrowed and must outlive
// the transfer.
struct Upload {
  const std::string* content;
  std::size_t offset = 0;
};

std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  Upload* upload = static_cast<Upload*>(user);
  std::size_t left = upload->content->size() - upload->offset;
  // Copies what fits and returns 0 once nothing is left, which libcurl takes as the end of the
  // mail. With a 16384-byte buffer, 40000 bytes go out as 16384, 16384 and 7232.
  std::size_t n = std::min(left, size * count);
  std::memcpy(buffer, upload->content->data() + upload->offset, n);
  upload->offset += n;
  return n;
}

}  // namespace

SmtpTransport::SmtpTransport(SmtpSettings settings) : settings_(std::move(settings)) { curl_start(); }

SendResult SmtpTransport::send(const QueuedMail& mail) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return {SendOutcome::temporary, "curl_easy_init failed"};
  std::string url = "smtp://" + settings_.host + ":" + std::to_string(settings_.port);
  std::string from = "<" + mail.sender + ">";
  std::string to = "<" + mail.recipient + ">";
  // libcurl does not copy this list, so it is freed only after the transfer.
  curl_slist* recipients = curl_slist_append(nullptr, to.c_str());
  Upload upload{&mail.content};
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mail.content.size()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // Keeps libcurl from using signals for its time-outs, which matters in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(settings_.timeout_seconds));
  // "require" makes the transfer fail without TLS, "try" goes on without it, and other values
  // leave libcurl's default, no TLS.
  if (settings_.starttls == "require") {
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  } else if (settings_.starttls == "try") {
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  }
  if (!settings_.user.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.password.c_str());
  }
  CURLcode rc = curl_easy_perform(curl);
  long code = 0;
  // The reply code must be fetched before the handle is cleaned up; it stays 0 when the relay
  // never answered.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  if (rc == CURLE_OK) return {SendOutcome::sent, "accepted by " + url};
  std::string detail = url + ": " + (error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc)));
  if (code != 0) detail += " (answer " + std::to_string(code) + ")";
  // A reply such as 550 is permanent. A 451, or a code of 0 after a failed connection, is
  // temporary and may be tried again.
  return {code >= 500 && code < 600 ? SendOutcome::permanent : SendOutcome::temporary, detail};
}

std::string outbox_file_name(const std::string& message_id) {
  std::string name;
  for (char c : message_id) {
    bool keep = std::isalnum(static_cast<unsigned char>(c)) || std::strchr(".-_@+=", c) != nullptr;
    name += keep ? c : '_';
  }
  // A leading '.' gets a '_' in front, so a finished file is not hidden and cannot be mistaken for
  // a ".new-" temporary file. An empty ID gives "_.eml".
  if (name.empty() || name[0] == '.') name.insert(name.begin(), '_');
  return name + ".eml";
}

OutboxTransport::OutboxTransport(std::string directory) : directory_(std::move(directory)) {}

namespace {

// Reads errno, so it must be called before any other call that could change it.
SendResult io_failure(const std::string& what, const std::string& file) {
  return {SendOutcome::temporary, what + " " + file + ": " + std::strerror(errno)};
}

}  // namespace

SendResult OutboxTransport::send(const QueuedMail& mail) {
  if (mkdir(directory_.c_str(), 0750) != 0 && errno != EEXIST) return io_failure("mkdir", directory_);
  std::string name = outbox_file_name(mail.message_id);
  std::string final_path = directory_ + "/" + name;
  std::string temp_path = directory_ + "/.new-" + name;
  // O_TRUNC lets a retry reuse a temporary file left behind by an interrupted run.
  int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  if (fd < 0) return io_failure("open", temp_path);
  std::size_t done = 0;
  while (done < mail.content.size()) {
    ssize_t n = write(fd, mail.content.data() + done, mail.content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The failure is recorded before close and unlink, which could overwrite errno.
      SendResult failure = io_failure("write", temp_path);
      close(fd);
      unlink(temp_path.c_str());
      return failure;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename; otherwise a crash could leave the final name on an
  // incomplete file.
  if (fsync(fd) != 0) {
    SendResult failure = io_failure("fsync", temp_path);
    close(fd);
    unlink(temp_path.c_str());
    return failure;
  }
  if (close(fd) != 0) return io_failure("close", temp_path);
  if (rename(temp_path.c_str(), final_path.c_str()) != 0) return io_failure("rename", final_path);
  // Syncing the directory makes the rename itself survive a crash. If this fails, the result is
  // temporary although the file is in place, and a retry replaces it under the same name.
  int dir = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return io_failure("open", directory_);
  int synced = fsync(dir);
  close(dir);
  if (synced != 0) return io_failure("fsync", directory_);
  return {SendOutcome::sent, "written to " + final_path};
}
