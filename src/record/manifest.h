// The manifest of a record directory: each file's name, size and checksum
// (XXH3, 64 bits), written and put on the disk before the record is sealed,
// and checked by every reader before it uses a file of the record.  Files
// are read without following a symbolic link, and only plain files count.
//
// The file "manifest" is text, one line per file, sorted by name (LF):
//   <name> <size in bytes, decimal> <checksum, 16 hex digits>
// preceded by the line "corvanth manifest 1".  The marker `finished` and the
// manifest itself are not listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SyncBatch;

inline constexpr char kManifestName[] = "manifest";

struct ManifestEntry {
  std::string name;  // a file name inside the record directory
  long long size = 0;
  uint64_t checksum = 0;
};

// What manifest_verify found wrong, the first difference in name order.
enum class ManifestFault {
  kNone,         // every listed file is there as listed, nothing else
  kNoManifest,   // the directory has no manifest
  kBadManifest,  // the manifest is not as manifest_write writes it
  kMissing,      // a listed file is absent
  kExtra,        // a file that the manifest does not list
  kNotPlain,     // a listed or present name is a symbolic link or no plain file
  kSize,         // a listed file has another size
  kChecksum,     // a listed file has other bytes
  kUnreadable,   // a file (or the directory, or the manifest) cannot be read
};

struct ManifestCheck {
  ManifestFault fault = ManifestFault::kNone;
  std::string file;    // the file named (the manifest's own name for kNoManifest/kBadManifest)
  std::string detail;  // e.g. "size 100, manifest says 4096", or the system's error text
  bool ok() const { return fault == ManifestFault::kNone; }
  // "<file>: <what differs>", e.g. "planet.data: size 100, manifest says 4096".
  std::string message() const;
};

// The checksum of a run of bytes, as the manifest keeps it.
uint64_t manifest_checksum(const void* bytes, std::size_t n);

// The checksum of bytes seen in several runs (a file as it is copied): the
// same as manifest_checksum of all of them at once.
class ManifestHasher {
 public:
  ManifestHasher();
  ~ManifestHasher();
  ManifestHasher(const ManifestHasher&) = delete;
  ManifestHasher& operator=(const ManifestHasher&) = delete;
  void add(const void* bytes, std::size_t n);
  long long size() const { return size_; }
  uint64_t checksum() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  long long size_ = 0;
};

// Reads the plain file `path` (never through a symbolic link) and fills
// `out`'s size and checksum (its name is left as it is).  False when it
// cannot be read or is no plain file, with `*error` saying why (the call and
// the system's error text, or "not a plain file").
[[nodiscard]] bool manifest_hash_file(const std::string& path, ManifestEntry* out,
                                      std::string* error);

// The text of a manifest for `entries` (sorted by name here).
std::string manifest_text(std::vector<ManifestEntry> entries);

// Writes `dir`/manifest for `entries`; the manifest is synced with `batch`,
// or at once when `batch` is null (then its directory still needs a sync).
// Whatever stood under the name is removed first, never written through.
// False if it failed; nothing is left under the name then.
[[nodiscard]] bool manifest_write(const std::string& dir, const std::vector<ManifestEntry>& entries,
                                  SyncBatch* batch);

// Adds `entries` to the manifest of `dir` (an entry of the same name is
// replaced): the new manifest is written under a scratch name, synced and
// renamed over the old one; the caller syncs the directory.  False if that
// failed, with the old manifest in place.
[[nodiscard]] bool manifest_add(const std::string& dir, const std::vector<ManifestEntry>& entries);

// Hashes the files `names` of `dir` (those absent are left out) and writes
// the manifest as manifest_write does.  False if a file cannot be read or
// the manifest cannot be written; `*error` names the file and why.
[[nodiscard]] bool manifest_write_files(const std::string& dir,
                                        const std::vector<std::string>& names, SyncBatch* batch,
                                        std::string* error);

// Reads `dir`/manifest.  kNone with `*entries` filled, or the fault.
ManifestCheck manifest_read(const std::string& dir, std::vector<ManifestEntry>* entries);

// Checks the directory `dir` (with or without its ending '/') against its
// manifest: every listed file present, a plain file of the listed size and
// checksum; no other file than those, the manifest and `finished`.
ManifestCheck manifest_verify(const std::string& dir);
// As manifest_verify, but the files `unlisted` are not counted while the
// manifest does not list them (a file a record gets after it was sealed,
// whose entry is added only once it is complete).
ManifestCheck manifest_verify(const std::string& dir, const std::vector<std::string>& unlisted);
