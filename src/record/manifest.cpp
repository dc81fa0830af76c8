/*
 * Turns a directory's files into a sorted text list of name, size and checksum, and later compares
 * the directory with that list. Writing runs from manifest_write_files through manifest_hash_file
 * and manifest_text to manifest_write; checking runs from manifest_verify through manifest_read
 * and back to manifest_hash_file, so both sides measure a file with the same code. The text format
 * is shared between manifest_text and parse_line, and a change to one needs the same change to the
 * other. Faults travel as ManifestCheck values, and the first one found ends the check.
 */
#include "record/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>

#include "util/dir.h"
#include "util/file.h"

namespace {

// Compared whole with the first line by manifest_read, so changing it makes manifests already on
// disk read as kBadManifest.
constexpr char kHeader[] = "corvanth manifest 1";

std::string with_slash(const std::string& dir) {
  if (!dir.empty() && dir.back() == '/') return dir;
  return dir + "/";
}

std::string system_error(const char* call, int error) {
  return std::string(call) + ": " + std::strerror(error);
}

// What stands under `path`, for a name that is no plain file.
std::string kind_of(const std::string& path) {
  // lstat describes the name itself; stat would report the target of a link and hide that it is
  // one.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return system_error("lstat", errno);
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISREG(st.st_mode)) return "a plain file";
  return "not a plain file";
}

// Both spaces are located first, then the length is fixed by the second: in "planet.data 4096 "
// plus 16 digits, a is 11, b is 16 and the line must be 16 + 17 = 33 characters. `e` may be partly
// filled when this returns false.
bool parse_line(const std::string& line, ManifestEntry* e) {
  std::size_t a = line.find(' ');
  if (a == std::string::npos || a == 0) return false;
  std::size_t b = line.find(' ', a + 1);
  if (b == std::string::npos || b == a + 1 || line.size() != b + 17) return false;
  e->name = line.substr(0, a);
  // A name must stay inside the record directory, because manifest_verify appends it to the
  // directory's path and opens the result.
  if (e->name == "." || e->name == ".." || e->name.find('/') != std::string::npos) return false;
  long long size = 0;
  for (std::size_t i = a + 1; i < b; ++i) {
    char c = line[i];
    // Testing the size before it is multiplied prevents signed overflow: at the limit of 2^56 the
    // next step gives about 7.2e17, well below the long long maximum of about 9.2e18.
    if (c < '0' || c > '9' || size > (1LL << 56)) return false;
    size = size * 10 + (c - '0');
  }
  uint64_t sum = 0;
  // Sixteen digits of four bits fill the 64 bits exactly. Upper case is refused, since
  // manifest_text writes lower case only.
  for (std::size_t i = b + 1; i < line.size(); ++i) {
    char c = line[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return false;
    }
    sum = (sum << 4) | digit;
  }
  e->size = size;
  e->checksum = sum;
  return true;
}

ManifestCheck fault(ManifestFault f, std::string file, std::string detail) {
  ManifestCheck c;
  c.fault = f;
  c.file = std::move(file);
  c.detail = std::move(detail);
  return c;
}

}  // namespace

std::string ManifestCheck::message() const {
  switch (fault) {
    case ManifestFault::kNone:
      return "as its manifest lists";
    case ManifestFault::kNoManifest:
      return file + ": missing (the record has no manifest)";
    case ManifestFault::kBadManifest:
      return file + ": damaged (" + detail + ")";
    case ManifestFault::kMissing:
      return file + ": missing";
    case ManifestFault::kExtra:
      return file + ": not in the manifest (" + detail + ")";
    case ManifestFault::kNotPlain:
      return file + ": " + detail + ", not a plain file";
    case ManifestFault::kSize:
    case ManifestFault::kChecksum:
    case ManifestFault::kUnreadable:
      return file + ": " + detail;
  }
  return file;
}

uint64_t manifest_checksum(const void* bytes, std::size_t n) { return XXH3_64bits(bytes, n); }

// The library's own state, made and freed by the library.
struct ManifestHasher::State {
  XXH3_state_t* xxh = XXH3_createState();
  ~State() { XXH3_freeState(xxh); }
};

ManifestHasher::ManifestHasher() : state_(std::make_unique<State>()) {
  // XXH3_createState returns null when memory runs out; throwing here means add and checksum can
  // rely on a state being there.
  if (state_->xxh == nullptr) throw std::bad_alloc();
  (void)XXH3_64bits_reset(state_->xxh);
}

ManifestHasher::~ManifestHasher() = default;

void ManifestHasher::add(const void* bytes, std::size_t n) {
  (void)XXH3_64bits_update(state_->xxh, bytes, n);
  // The count is also the read offset in manifest_hash_file, so it must grow by exactly the bytes
  // hashed.
  size_ += static_cast<long long>(n);
}

// Taking the digest leaves the state unchanged, so more bytes may be added afterwards.
uint64_t ManifestHasher::checksum() const { return XXH3_64bits_digest(state_->xxh); }

bool manifest_hash_file(const std::string& path, ManifestEntry* out, std::string* error) {
  // O_NOFOLLOW makes a link in the last path component fail with ELOOP. O_NONBLOCK keeps the open
  // of a FIFO from waiting for a writer, so that the type check below gets to refuse it.
  int fd = file_calls().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    *error = errno == ELOOP ? std::string("a symbolic link") : system_error("open", errno);
    return false;
  }
  // The type is taken from the open descriptor, not from the path, so it belongs to the file that
  // is read even if the name is replaced meanwhile.
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = system_error("fstat", errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? "a directory" : "not a plain file";
    ::close(fd);
    return false;
  }
  ManifestHasher hasher;
  uint8_t* buffer = file_run_buffer();
  bool ok = true;
  for (;;) {
    // Reading at the number of bytes already hashed makes short reads harmless. A 100-byte file
    // gives 100 bytes at offset 0, then 0 bytes at offset 100, which ends the loop.
    ssize_t got = ::pread(fd, buffer, static_cast<std::size_t>(kFileRunBytes), hasher.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = system_error("pread", errno);
      ok = false;
      break;
    }
    if (got == 0) break;
    hasher.add(buffer, static_cast<std::size_t>(got));
  }
  // `out` is set before close is checked, so a caller may use it only when the result is true.
  if (ok) {
    out->size = hasher.size();
    out->checksum = hasher.checksum();
  }
  if (::close(fd) != 0 && ok) {
    *error = system_error("close", errno);
    ok = false;
  }
  return ok;
}

std::string manifest_text(std::vector<ManifestEntry> entries) {
  // manifest_read demands strictly ascending names, so this order is part of the format; two
  // entries with one name would make the text unreadable to it.
  std::sort(entries.begin(), entries.end(),
            [](const ManifestEntry& a, const ManifestEntry& b) { return a.name < b.name; });
  std::string text = std::string(kHeader) + "\n";
  // The name is appended separately because its length has no bound here; the rest needs at most
  // 40 bytes, with a 20-character size and the ending null.
  char line[64];
  for (const ManifestEntry& e : entries) {
    std::snprintf(line, sizeof line, " %lld %016" PRIx64 "\n", e.size, e.checksum);
    text += e.name;
    text += line;
  }
  return text;
}

bool manifest_write(const std::string& dir, const std::vector<ManifestEntry>& entries,
                    SyncBatch* batch) {
  std::string path = with_slash(dir) + kManifestName;
  return file_write_new(path.c_str(), manifest_text(entries), 0444, batch);
}

bool manifest_add(const std::string& dir, const std::vector<ManifestEntry>& added) {
  std::vector<ManifestEntry> entries;
  if (!manifest_read(dir, &entries).ok()) return false;
  for (const ManifestEntry& a : added) {
    auto same = [&a](const ManifestEntry& e) { return e.name == a.name; };
    // The old entry has to go before the new one is added, or the duplicate name would be refused
    // at the next read.
    entries.erase(std::remove_if(entries.begin(), entries.end(), same), entries.end());
    entries.push_back(a);
  }
  std::string base = with_slash(dir);
  // manifest_verify skips this scratch name, so one left by an interrupted run does not count as
  // an extra file.
  std::string next = base + kManifestName + ".new";
  if (!file_write_new(next.c_str(), manifest_text(entries), 0444, nullptr)) return false;
  if (!file_rename(next.c_str(), (base + kManifestName).c_str())) {
    (void)file_remove(next.c_str());
    return false;
  }
  return true;
}

bool manifest_write_files(const std::string& dir, const std::vector<std::string>& names,
                          SyncBatch* batch, std::string* error) {
  std::string base = with_slash(dir);
  std::vector<ManifestEntry> entries;
  for (const std::string& name : names) {
    std::string path = base + name;
    // Only an absent name is skipped; a link or directory under the name goes on to
    // manifest_hash_file and fails there.
    if (!file_in_the_way(path.c_str())) continue;
    ManifestEntry e;
    e.name = name;
    if (!manifest_hash_file(path, &e, error)) {
      *error = path + ": " + *error;
      return false;
    }
    entries.push_back(std::move(e));
  }
  if (!manifest_write(dir, entries, batch)) {
    *error = base + kManifestName + ": " + system_error("write", errno);
    return false;
  }
  return true;
}

// `entries` is emptied first, but a fault in a later line leaves the entries before it in place,
// so use them only when the check is ok.
ManifestCheck manifest_read(const std::string& dir, std::vector<ManifestEntry>* entries) {
  entries->clear();
  std::string path = with_slash(dir) + kManifestName;
  int fd = file_calls().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    // Saved at once, since building the strings below may change errno.
    int error = errno;
    if (error == ENOENT) return fault(ManifestFault::kNoManifest, kManifestName, "");
    if (error == ELOOP) return fault(ManifestFault::kNotPlain, kManifestName, "a symbolic link");
    return fault(ManifestFault::kUnreadable, kManifestName, system_error("open", error));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (64L << 20)) {
    bool plain = S_ISREG(st.st_mode);
    ::close(fd);
    if (!plain) return fault(ManifestFault::kNotPlain, kManifestName, kind_of(path));
    return fault(ManifestFault::kBadManifest, kManifestName, "too large");
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t have = 0;
  while (have < text.size()) {
    ssize_t got = ::pread(fd, text.data() + have, text.size() - have, static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      return fault(ManifestFault::kUnreadable, kManifestName, system_error("pread", error));
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // If the file shrank after fstat, the unread tail is still null bytes; cutting it off leaves
  // only what was read.
  text.resize(have);
  std::size_t at = text.find('\n');
  // The final newline required here guarantees that every find in the loop below succeeds.
  if (at == std::string::npos || text.compare(0, at, kHeader) != 0 || text.back() != '\n') {
    return fault(ManifestFault::kBadManifest, kManifestName, "no manifest header");
  }
  std::string previous;
  for (std::size_t start = at + 1; start < text.size();) {
    std::size_t end = text.find('\n', start);
    ManifestEntry e;
    // Requiring each name to be greater than the last catches both wrong order and duplicates.
    if (!parse_line(text.substr(start, end - start), &e) ||
        (!entries->empty() && e.name <= previous) || e.name == kManifestName ||
        e.name == "finished") {
      return fault(ManifestFault::kBadManifest, kManifestName,
                   "line " + std::to_string(entries->size() + 2));
    }
    previous = e.name;
    entries->push_back(std::move(e));
    start = end + 1;
  }
  return ManifestCheck{};
}

ManifestCheck manifest_verify(const std::string& dir) { return manifest_verify(dir, {}); }

ManifestCheck manifest_verify(const std::string& dir, const std::vector<std::string>& unlisted) {
  std::string base = with_slash(dir);
  std::vector<ManifestEntry> entries;
  ManifestCheck read = manifest_read(base, &entries);
  if (!read.ok()) return read;
  std::vector<std::string> present;
  if (!dir_list(base.c_str(), &present)) {
    return fault(ManifestFault::kUnreadable, base, system_error("opendir", errno));
  }
  // Walk both sorted lists together, so the first difference in name order is named.
  std::map<std::string, const ManifestEntry*> listed;
  // The map points into `entries`, which must not be changed while `listed` is in use.
  for (const ManifestEntry& e : entries) listed[e.name] = &e;
  std::map<std::string, bool> names;  // name -> present
  for (const ManifestEntry& e : entries) names[e.name] = false;
  for (const std::string& n : present) {
    // The manifest, the marker, and a new manifest left by a step cut short.
    if (n == kManifestName || n == "finished" || n == std::string(kManifestName) + ".new") continue;
    // The exemption ends once the manifest lists the name: from then on an `unlisted` file is
    // checked like the others.
    if (listed.count(n) == 0 &&
        std::find(unlisted.begin(), unlisted.end(), n) != unlisted.end()) {
      continue;
    }
    names[n] = true;
  }
  for (const auto& [name, here] : names) {
    auto it = listed.find(name);
    std::string path = base + name;
    if (it == listed.end()) return fault(ManifestFault::kExtra, name, kind_of(path));
    if (!here) return fault(ManifestFault::kMissing, name, "");
    ManifestEntry got;
    std::string error;
    // Tested before hashing so that a link or directory is reported as kNotPlain;
    // manifest_hash_file would refuse it too, but as kUnreadable.
    if (!file_is_plain(path.c_str())) return fault(ManifestFault::kNotPlain, name, kind_of(path));
    if (!manifest_hash_file(path, &got, &error)) {
      return fault(ManifestFault::kUnreadable, name, error);
    }
    const ManifestEntry& want = *it->second;
    // Size comes before checksum, so a truncated file is reported with both sizes rather than only
    // as differing bytes.
    if (got.size != want.size) {
      return fault(ManifestFault::kSize, name,
                   "size " + std::to_string(got.size) + ", manifest says " +
                       std::to_string(want.size));
    }
    if (got.checksum != want.checksum) {
      return fault(ManifestFault::kChecksum, name, "bytes differ from the manifest's checksum");
    }
  }
  return ManifestCheck{};
}
