// The DOS file services on host directories: drive letters, a current
// directory per drive, paths in DOS and host form, names matched without
// regard to case, find first/next, free space and safe file replacement.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/ascii_case.h"
#include "platform/dos_names.h"

namespace kro {

namespace {

// Drives are numbered from 0 for A:, the same numbers drive_of() returns.
constexpr int kDriveC = 2;

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// The test for a trailing slash matters for the root: "/" and "DATA" must give "/DATA", not
// "//DATA".
std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// "/A/B" gives "/A", "/A" gives "/", and the root is its own parent, so climbing ends there.
std::string parent_of(const std::string& host) {
  size_t slash = host.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return host.substr(0, slash);
}

// The character after the prefix must be a slash or the end; otherwise "/DATA2" would count as
// lying within "/DATA". The root comes without a trailing slash, except "/" itself.
bool within(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

std::string process_cwd() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf)) return buf;
  // With a null buffer and size 0 the C library allocates the string, which has to be freed here
  // after the copy.
  char* p = errno == ERANGE ? ::getcwd(nullptr, 0) : nullptr;  // longer than PATH_MAX
  if (!p) return "/";
  std::string out(p);
  std::free(p);
  return out;
}

// A host directory as an absolute path without ".", ".." or doubled and
// trailing slashes, taken apart lexically as DOS does.
std::string normalize_host_dir(std::string_view dir) {
  // A relative directory is taken from the process directory: from "/home/x", "../y/./z/" becomes
  // "/home/y/z".
  std::string start = dir.empty() || dir[0] != '/' ? process_cwd() : std::string("/");
  std::vector<std::string> parts;
  auto take = [&parts](std::string_view s) {
    size_t pos = 0;
    while (pos <= s.size()) {
      size_t end = s.find('/', pos);
      if (end == std::string_view::npos) end = s.size();
      std::string_view c = s.substr(pos, end - pos);
      if (c == "..") {
        // A ".." at the root has nothing to remove and is dropped.
        if (!parts.empty()) parts.pop_back();
      } else if (!c.empty() && c != ".") {
        parts.emplace_back(c);
      }
      pos = end + 1;
    }
  };
  take(start);
  take(dir);
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// The process directory follows for child tools only; a failure here leaves
// our own state, which is what every look-up uses, unaffected.
void follow_process_cwd(const std::string& host) {
  if (::chdir(host.c_str()) != 0) {
  }
}

// 0, or the errno of a failed directory sync. File systems that cannot sync a
// directory (EINVAL) have nothing more to make durable.
int sync_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The caller reads errno values as results here, not -1, so 0 alone means the directory is
  // synced or cannot be.
  if (fd < 0) return errno;
  int err = 0;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) err = errno;
  ::close(fd);
  return err;
}

// DOS never renames onto an existing file; the check and the rename are one
// step where the file system allows.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These three errors say that the call or its flag is not supported. Any other, EEXIST above
  // all, is the real answer and must not reach the plain rename below, which would replace the
  // target.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  struct stat st;
  // lstat looks at the name itself, so even a symbolic link that leads nowhere counts as taken.
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

// The size field has 32 bits; a larger file reports 4294967295 instead of wrapping round to a
// small number.
uint32_t size_field(off_t size) {
  constexpr off_t kMax = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(size > kMax ? kMax : size);
}

}  // namespace

Dos::Dos() {
  // C: covers the whole host file system, so its DOS form of "/home/x" is "C:\home\x".
  drive_roots_.emplace(kDriveC, std::string(1, '/'));
  // The program starts where it was started, as DOS did.
  drive_cwd_[kDriveC] = normalize_host_dir(process_cwd());
}

// --- drives and directories ---

void Dos::map_drive(char letter, const std::string& host_dir) {
  letter = upper_ascii(letter);
  if (letter < 'A' || letter > 'Z') return;
  int drive = letter - 'A';
  std::string root = normalize_host_dir(host_dir);
  drive_roots_[drive] = root;
  // Mapping a letter again also resets its current directory, since the old one may lie outside
  // the new root.
  drive_cwd_[drive] = root;
  // Counts each change of a drive's root, of the current drive or of a current directory.
  ++places_changed_;
  if (drive == current_drive_) follow_process_cwd(root);
}

bool Dos::drive_exists(int drive) const {
  return drive_roots_.count(drive) != 0;
}

void Dos::select_disk(int drive) {
  if (!drive_exists(drive)) return;
  current_drive_ = drive;
  ++places_changed_;
  // Each drive keeps its own directory, so coming back to a drive resumes where it was left.
  follow_process_cwd(drive_cwd_[drive]);
}

// Changes the directory of the drive named in the path without making that drive current. Nothing
// is stored until every check has passed, so a failure leaves the old directory in place.
int Dos::chdir(std::string_view path) {
  auto split = split_path(path);
  if (!split) return -1;
  // A host path starting with "/" has no drive, so it becomes the directory of the current one,
  // even when it lies outside that drive's root.
  int drive = split->drive < 0 ? current_drive_ : split->drive;
  auto host = match_components(split->base, split->rest, split->rest.size());
  if (!host) return -1;
  struct stat st;
  if (::stat(host->c_str(), &st) != 0) return fail(errno);
  if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
  if (drive == current_drive_) {
    // Only the current drive moves the process directory. For another drive the access() test
    // below asks for the same search permission without moving.
    if (::chdir(host->c_str()) != 0) return fail(errno);
  } else if (::access(host->c_str(), X_OK) != 0) {
    return fail(errno);
  }
  drive_cwd_[drive] = *host;
  ++places_changed_;
  return 0;
}

std::string Dos::cwd() const {
  return dos_form(host_cwd());
}

std::string Dos::host_cwd() const {
  auto it = drive_cwd_.find(current_drive_);
  return it == drive_cwd_.end() ? std::string("/") : it->second;
}

std::string Dos::dos_form(const std::string& host) const {
  // Only the current drive's letter: "B:\DATA" shown while C: is current would
  // name another directory than the one relative paths start from, and
  // chdir(cwd()) must come back to the same place.
  auto root = drive_roots_.find(current_drive_);
  // A directory outside the drive's root is shown as its host path. It starts with "/", which
  // split_path() takes as a host path again.
  if (root == drive_roots_.end() || !within(host, root->second)) return host;
  // Skips the root and the slash after it: with root "/DATA", "/DATA/PRN/X" gives "PRN\X" behind
  // the letter. When host is the root itself, min() keeps the offset within the string and only
  // "B:\" or the like remains.
  size_t skip = root->second == "/" ? 1 : root->second.size() + 1;
  std::string rel = host.substr(std::min(host.size(), skip));
  std::replace(rel.begin(), rel.end(), '/', '\\');
  return std::string(1, static_cast<char>('A' + current_drive_)) + ":\\" + rel;
}

// --- paths and names ---

int Dos::drive_of(std::string_view path) {
  // Looks at the spelling only; whether the drive is mapped is for drive_exists() to tell.
  if (path.size() < 2 || path[1] != ':') return -1;
  char c = path[0];
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

// Records the error and returns -1, so int functions can return it directly; the others write
// "return fail(err), value" to set the error and give their own failure value.
int Dos::fail(int err) const {
  last_error_ = err;
  return -1;
}

// Takes a path apart into a host directory to start from (base) and the names below it (rest),
// without touching the disk. "/x" starts at the host root and has drive -1, "\X" and "C:\X" start
// at the drive's root, and "B:X" starts at the current directory of B:.
std::optional<Dos::SplitPath> Dos::split_path(std::string_view path) const {
  // A NUL would end the name early on the host and reach another file.
  if (path.find('\0') != std::string_view::npos) return fail(EINVAL), std::nullopt;
  if (path.empty()) return fail(ENOENT), std::nullopt;
  SplitPath split;
  // The highest directory ".." may climb to; it is raised to the drive's root below.
  std::string floor = "/";
  int drive = drive_of(path);
  std::string_view rest = path;
  if (drive >= 0) {
    if (!drive_exists(drive)) return fail(ENOENT), std::nullopt;
    rest.remove_prefix(2);
  }
  // Only a forward slash without a drive letter means the host root. "C:/X" and "\X" both mean the
  // root of a drive.
  if (drive < 0 && path[0] == '/') {
    split.base.assign(1, '/');
  } else {
    split.drive = drive >= 0 ? drive : current_drive_;
    auto root = drive_roots_.find(split.drive);
    if (root == drive_roots_.end()) return fail(ENOENT), std::nullopt;
    if (!rest.empty() && is_separator(rest[0])) {
      split.base = root->second;
      floor = root->second;
    } else {
      split.base = drive_cwd_.at(split.drive);
      // A current directory set through a host path can lie outside the root. The floor then stays
      // "/", because climbing from there would never meet the drive's root.
      if (within(split.base, root->second)) floor = root->second;
    }
  }
  // ".." stops at the root of the drive, as in DOS.
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = pos;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    std::string_view c = rest.substr(pos, end - pos);
    // ".." first takes back a name from this path, then climbs from base. With root "/DATA" and
    // current directory "/DATA/A", "..\..\B" climbs to "/DATA", stays there, and ends as
    // "/DATA/B".
    if (c == "..") {
      if (!split.rest.empty()) {
        split.rest.pop_back();
      } else if (split.base != floor) {
        split.base = parent_of(split.base);
      }
    } else if (!c.empty() && c != ".") {
      split.rest.emplace_back(c);
    }
    pos = end + 1;
  }
  return split;
}

// The host path exactly as spelled, with no look-up and no check that it exists; find_host_path()
// is the one that matches the case.
std::optional<std::string> Dos::to_host(std::string_view path) const {
  auto split = split_path(path);
  if (!split) return std::nullopt;
  std::string host = split->base;
  for (const std::string& c : split->rest) host = join(host, c);
  return host;
}

std::optional<std::string> Dos::match_components(const std::string& base,
                                                 const std::vector<std::string>& rest,
                                                 size_t count) const {
  // count may be less than the number of names: create_target() leaves out the last one to find
  // the parent. With count 0, base is returned without a check.
  if (count == 0) return base;
  // The name as spelled is the usual case and costs one stat.
  std::string exact = base;
  for (size_t i = 0; i < count; ++i) exact = join(exact, rest[i]);
  struct stat st;
  if (::stat(exact.c_str(), &st) == 0) return exact;
  // Only "not found" can mean that a part is spelled in another case on the host. Other errors,
  // such as a refused search permission, are final.
  if (errno != ENOENT && errno != ENOTDIR) return fail(errno), std::nullopt;
  return match_each_component(base, rest, count);
}

std::optional<std::string> Dos::match_each_component(const std::string& base,
                                                     const std::vector<std::string>& rest,
                                                     size_t count) const {
  std::string host = base;
  for (size_t i = 0; i < count; ++i) {
    int err = 0;
    auto name = names_.find(host, rest[i], err);
    if (!name) return fail(err), std::nullopt;
    // The name as found on disk is appended, not the one asked for, so the next look-up happens in
    // the real directory.
    host = join(host, *name);
  }
  return host;
}

std::optional<std::string> Dos::find_host_path(std::string_view path) const {
  auto split = split_path(path);
  if (!split) return std::nullopt;
  // The path names only a starting directory, such as "C:\" or ".". match_components() would
  // return it unchecked, so the stat is done here.
  if (split->rest.empty()) {
    struct stat st;
    if (::stat(split->base.c_str(), &st) != 0) return fail(errno), std::nullopt;
    return split->base;
  }
  return match_components(split->base, split->rest, split->rest.size());
}

// Decides which host file a write goes to. An existing file is found in any case, so writing
// "REPORT.TXT" reuses "report.txt" instead of adding a second file with the same DOS name. A new
// file keeps the caller's spelling.
std::optional<Dos::CreateTarget> Dos::create_target(std::string_view path) const {
  auto split = split_path(path);
  if (!split) return std::nullopt;
  struct stat st;
  if (split->rest.empty()) return CreateTarget{split->base, ::stat(split->base.c_str(), &st) == 0};
  auto existing = match_components(split->base, split->rest, split->rest.size());
  if (existing) return CreateTarget{*existing, true};
  // Directories are not created on the way: the parent must exist and be a directory.
  auto parent = match_components(split->base, split->rest, split->rest.size() - 1);
  if (!parent) return std::nullopt;
  if (::stat(parent->c_str(), &st) != 0) return fail(errno), std::nullopt;
  if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR), std::nullopt;
  return CreateTarget{join(*parent, split->rest.back()), false};
}

std::optional<std::string> Dos::host_path_for_create(std::string_view path) const {
  auto target = create_target(path);
  if (!target) return std::nullopt;
  return target->path;
}

// True for directories as well as files. A miss also sets the last error.
bool Dos::exists(std::string_view path) const {
  return find_host_path(path).has_value();
}

bool Dos::is_directory(std::string_view path) const {
  auto host = find_host_path(path);
  struct stat st;
  return host && ::stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Dos::is_regular_file(std::string_view path) const {
  auto host = find_host_path(path);
  struct stat st;
  // lstat does not follow links, so a symbolic link to a file is not regular here.
  return host && ::lstat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Dos::is_special_file(std::string_view path) const {
  auto host = find_host_path(path);
  struct stat st;
  // Devices, pipes, sockets and symbolic links.
  return host && ::lstat(host->c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// --- files ---

std::unique_ptr<File> Dos::open(std::string_view path, File::Mode mode) {
  int err = 0;
  // These modes need a file that exists, so the spelled path is opened straight away and the
  // directories are searched only if that finds nothing.
  if (mode == File::Mode::kRead || mode == File::Mode::kUpdate) {
    auto spelled = to_host(path);
    if (!spelled) return nullptr;
    auto file = File::open(*spelled, mode, &faults_, &err);
    if (file) return file;
    if (err != ENOENT && err != ENOTDIR) return fail(err), nullptr;
    // The spelling was just tried; straight to the directories' names.
    auto split = split_path(path);
    auto host =
        split ? match_each_component(split->base, split->rest, split->rest.size()) : std::nullopt;
    if (!host) return nullptr;
    file = File::open(*host, mode, &faults_, &err);
    if (!file) fail(err);
    return file;
  }
  auto target = create_target(path);
  if (!target) return nullptr;
  auto file = File::open(target->path, mode, &faults_, &err);
  if (!file) return fail(err), nullptr;
  // names_ has to be told of every name added or taken away. Overwriting an existing file changes
  // no name, so nothing is dropped then.
  if (!target->existed) names_.invalidate(parent_of(target->path));
  return file;
}

int Dos::remove(std::string_view path) {
  auto host = find_host_path(path);
  if (!host) return -1;
  // Asked before the disk is touched, so a failure it orders leaves the file where it is.
  if (int err = 0; faults_.name_change_should_fail(err)) return fail(err);
  // On Linux unlink refuses directories, so this removes files only.
  if (::unlink(host->c_str()) != 0) return fail(errno);
  names_.invalidate(parent_of(*host));
  return 0;
}

int Dos::rename(std::string_view from, std::string_view to) {
  auto from_split = split_path(from);
  auto to_split = split_path(to);
  if (!from_split || !to_split) return -1;
  // DOS renames within one drive only ("not the same device").
  if (from_split->drive >= 0 && to_split->drive >= 0 && from_split->drive != to_split->drive)
    return fail(EXDEV);
  // The source is resolved to its spelling on disk, the target to an existing file or a new name
  // in an existing directory.
  auto source = find_host_path(from);
  if (!source) return -1;
  auto target = create_target(to);
  if (!target) return -1;
  if (int err = 0; faults_.name_change_should_fail(err)) return fail(err);
  if (target->existed) {
    // The same file under the same name in another case is a change of
    // spelling, not a clash; another file is never replaced.
    struct stat a, b;
    // Device and inode together identify a file. The names are compared as well, because two hard
    // links share an inode under different names and must still count as a clash.
    bool same_file = ::stat(source->c_str(), &a) == 0 && ::stat(target->path.c_str(), &b) == 0 &&
                     a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    if (!same_file || dos_names::upper(target->path) != dos_names::upper(*source) ||
        to_split->rest.empty())
      return fail(EACCES);  // what DOS answers for a target that exists
    // target->path has the spelling on disk, so the wanted one comes from the caller's last name:
    // renaming "data.prn" to "DATA.PRN" finds "data.prn" as target and then renames it to
    // "DATA.PRN".
    std::string respelled = join(parent_of(target->path), to_split->rest.back());
    if (respelled == *source) return 0;
    if (::rename(source->c_str(), respelled.c_str()) != 0) return fail(errno);
  } else if (rename_no_replace(*source, target->path) != 0) {
    // A target that appeared after the look-up gets the same answer as one that was found by it.
    return fail(errno == EEXIST ? EACCES : errno);
  }
  names_.invalidate(parent_of(*source));
  names_.invalidate(parent_of(target->path));
  return 0;
}

std::optional<std::string> Dos::read_text_file(std::string_view path) {
  std::optional<std::string> text = read_file(path);
  if (text) {
    // Ctrl-Z ends a DOS text file; it and everything after it are dropped. read_file() gives the
    // bytes untouched.
    size_t end = text->find('\x1a');
    if (end != std::string::npos) text->resize(end);
  }
  return text;
}

std::optional<std::string> Dos::read_file(std::string_view path) {
  auto file = open(path, File::Mode::kRead);
  if (!file) return std::nullopt;
  // Straight into the string, one byte more than the file's size so that
  // the first read also finds the end; a file that grows meanwhile, or one
  // whose size the system does not tell, is read on in blocks.
  constexpr size_t kBlock = 65536;
  int64_t size = file->size();
  // For a file of 1000 bytes 1001 are asked for; getting 1000 is less than asked and ends the loop
  // after one read.
  size_t want = size > 0 ? static_cast<size_t>(size) + 1 : kBlock;
  std::string content;
  size_t have = 0;
  for (;;) {
    content.resize(have + want);
    long n = file->read(content.data() + have, want);
    if (n < 0) return fail(file->error()), std::nullopt;
    have += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < want) break;
    want = kBlock;
  }
  // Cuts off the part of the buffer that the last read did not fill.
  content.resize(have);
  return content;
}

// The full 64-bit size, unlike the size in a FindEntry, which stops at 32 bits.
std::optional<int64_t> Dos::file_size(std::string_view path) const {
  auto host = find_host_path(path);
  if (!host) return std::nullopt;
  struct stat st;
  if (::stat(host->c_str(), &st) != 0) return fail(errno), std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

int Dos::commit_replacement(const std::string& work_host, const std::string& target_host) {
  // On one file system rename swaps the name in a single step, so a reader sees either the old
  // file or the new one. Across file systems it fails with EXDEV and the target stays as it was.
  if (::rename(work_host.c_str(), target_host.c_str()) != 0) return fail(errno);
  std::string work_dir = parent_of(work_host);
  std::string target_dir = parent_of(target_host);
  // Done before the syncs, because the names have changed even if a sync fails. A sync error
  // returned from here therefore means the target already has the new content.
  names_.invalidate(work_dir);
  names_.invalidate(target_dir);
  // The new name is durable only once its directory is.
  if (int err = sync_directory(target_dir)) return fail(err);
  // When the work file came from another directory, the loss of its old name is a change there
  // too.
  if (work_dir != target_dir)
    if (int err = sync_directory(work_dir)) return fail(err);
  return 0;
}

int Dos::replace_file(std::string_view work_path, std::string_view target_path) {
  auto work = find_host_path(work_path);
  if (!work) return -1;
  auto target = create_target(target_path);
  if (!target) return -1;
  int err = 0;
  auto file = File::open(*work, File::Mode::kRead, nullptr, &err);
  if (!file) return fail(err);
  // The data must reach the disk before the name does, or a crash after the rename could leave the
  // target name on an incomplete file.
  if (!file->sync()) return fail(file->error());
  if (!file->close()) return fail(file->error());
  return commit_replacement(*work, target->path);
}

// The content goes to a separate work file, is synced, and only then takes the target's name, so a
// failure before the rename leaves the old file whole.
int Dos::write_file_safely(std::string_view target_path, std::string_view content) {
  auto target = create_target(target_path);
  if (!target) return -1;
  WorkFile work = new_work_file(target->path, "NEW");
  if (!work.ok()) return -1;
  int err = 0;
  auto file = File::open(work.path(), File::Mode::kUpdate, &faults_, &err);
  if (!file) return fail(err);
  // The new file keeps the permissions of the one it replaces.
  struct stat st;
  // The mask drops the file type from st_mode and keeps the permission bits. If they cannot be
  // set, the write goes on all the same.
  if (target->existed && ::stat(target->path.c_str(), &st) == 0 &&
      ::fchmod(file->fd(), st.st_mode & 07777) != 0) {
  }
  bool ok = file->write(content.data(), content.size()) && file->sync();
  // Kept before the close, so that the first failure is the one reported; an error from close()
  // counts only if everything before it succeeded.
  err = file->error();
  if (!file->close() && ok) {
    ok = false;
    err = file->error();
  }
  if (ok && commit_replacement(work.path(), target->path) == 0) return 0;
  // commit_replacement() has already recorded its error; it is fetched so that the fail() below
  // does not overwrite it.
  if (ok) err = last_error_;
  return fail(err);
}

// --- find first / find next ---

bool Dos::find_first(std::string_view pattern, FindState& state, FindEntry& entry,
                     bool include_directories) const {
  // The whole result is gathered here and find_next() only steps through it, so files created or
  // removed during the walk do not disturb it.
  state.entries.clear();
  state.next = 0;
  size_t cut = pattern.find_last_of("/\\");
  std::string_view dir_part;
  std::string_view name_part = pattern;
  if (cut != std::string_view::npos) {
    dir_part = pattern.substr(0, cut + 1);
    name_part = pattern.substr(cut + 1);
  } else if (drive_of(pattern) >= 0) {
    dir_part = pattern.substr(0, 2);
    name_part = pattern.substr(2);
  }
  // A pattern that ends in a separator or is only a drive, such as "C:\" or "B:", names no files.
  if (name_part.empty()) return fail(ENOENT), false;
  auto dir = dir_part.empty() ? std::optional<std::string>(host_cwd()) : find_host_path(dir_part);
  if (!dir) return false;
  DIR* d = ::opendir(dir->c_str());
  if (!d) return fail(errno), false;
  // Pattern and names both go through upper() and entry_form(), which makes the match independent
  // of case.
  const dos_names::EntryForm wanted = dos_names::entry_form(dos_names::upper(name_part));
  while (dirent* e = ::readdir(d)) {
    std::string_view host_name(e->d_name);
    // Host names that do not fit the 8.3 form do not show up in a search.
    if (!dos_names::is_valid_83(host_name)) continue;
    std::string name = dos_names::upper(host_name);
    if (!dos_names::entry_matches(wanted, dos_names::entry_form(name))) continue;
    struct stat st;
    // Flags 0 follow symbolic links, so a link to a file is listed as that file. An entry that
    // cannot be examined, for example because it has just vanished, is left out.
    if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) continue;
    bool directory = S_ISDIR(st.st_mode);
    // Directories come only on request; devices, pipes and sockets never do.
    if (directory ? !include_directories : !S_ISREG(st.st_mode)) continue;
    state.entries.push_back(
        FindEntry{std::move(name), std::string(host_name), size_field(st.st_size), directory});
  }
  ::closedir(d);
  // One entry per DOS name; of names that differ only in case the first in
  // byte order, the one a look-up by that name also finds.
  std::sort(state.entries.begin(), state.entries.end(), [](const FindEntry& a, const FindEntry& b) {
    return a.name != b.name ? a.name < b.name : a.host_name < b.host_name;
  });
  // unique() drops only neighbours, which is why the sort comes first. Of "Data.prn" and
  // "data.prn", "Data.prn" stays, since 'D' sorts before 'd'.
  auto last = std::unique(state.entries.begin(), state.entries.end(),
                          [](const FindEntry& a, const FindEntry& b) { return a.name == b.name; });
  state.entries.erase(last, state.entries.end());
  // Also covers an empty result: find_next() then reports ENOENT.
  return find_next(state, entry);
}

bool Dos::find_next(FindState& state, FindEntry& entry) const {
  if (state.next >= state.entries.size()) return fail(ENOENT), false;
  entry = state.entries[state.next++];
  return true;
}

// Uses the same forms and matcher as find_first(), so both agree on what a pattern means.
bool Dos::wildcard_match(std::string_view pattern, std::string_view name83) {
  return dos_names::entry_matches(dos_names::entry_form(dos_names::upper(pattern)),
                                  dos_names::entry_form(dos_names::upper(name83)));
}

// --- free space ---

uint32_t Dos::saturated_free_bytes(uint64_t blocks, uint64_t block_size) {
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  // Dividing first keeps the product from overflowing 64 bits. With blocks of 4096 bytes the limit
  // is 1048575: that many give 4294963200 bytes, one more gives the cap of 4294967295.
  if (block_size != 0 && blocks > kMax / block_size) return static_cast<uint32_t>(kMax);
  uint64_t bytes = blocks * block_size;
  return static_cast<uint32_t>(bytes > kMax ? kMax : bytes);
}

uint32_t Dos::free_space() const {
  // A fixed value, when set, replaces the real figure for every directory.
  if (free_override_) return *free_override_;
  struct statvfs vfs;
  if (::statvfs(host_cwd().c_str(), &vfs) != 0) return fail(errno), 0;
  // f_bavail counts the blocks open to ordinary users, without the reserve for root, in units of
  // f_frsize.
  return saturated_free_bytes(vfs.f_bavail, vfs.f_frsize);
}

uint32_t Dos::free_space_of(std::string_view directory) const {
  if (free_override_) return *free_override_;
  auto host =
      directory.empty() ? std::optional<std::string>(host_cwd()) : find_host_path(directory);
  // A directory that cannot be found is answered with the space of the current one.
  if (!host) return free_space();
  struct statvfs vfs;
  if (::statvfs(host->c_str(), &vfs) != 0) return fail(errno), 0;
  return saturated_free_bytes(vfs.f_bavail, vfs.f_frsize);
}

}  // namespace kro
