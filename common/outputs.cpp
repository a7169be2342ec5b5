#include "outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

#include <atomic>
#include <cassert>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shared.h"

// ------------------------------------------------ temporaries and signals

namespace {

// Temporaries not yet renamed, for the signal handler: a fixed table whose
// slot is written before it is marked live, and freed for reuse once done.
const int MAX_TEMPORARIES = 64;
char temporary_name[MAX_TEMPORARIES][PATH_MAX];
std::atomic<bool> temporary_taken[MAX_TEMPORARIES], temporary_live[MAX_TEMPORARIES];

int remember_temporary(const std::string &name) {
  if (name.size() >= PATH_MAX) return -1;
  for (int k = 0; k < MAX_TEMPORARIES; k++)
    if (!temporary_taken[k].exchange(true)) {
      memcpy(temporary_name[k], name.c_str(), name.size() + 1);
      temporary_live[k] = true;
      return k;
    }
  return -1;
}

void forget_temporary(int &k) {
  if (k < 0) return;
  temporary_live[k] = false;
  temporary_taken[k] = false;
  k = -1;
}

extern "C" void remove_temporaries_and_die(int sig) {
  // Files first, then the folders (emptied by then).
  bool folder[MAX_TEMPORARIES] = {};
  for (int k = 0; k < MAX_TEMPORARIES; k++)
    if (temporary_live[k].exchange(false) && unlink(temporary_name[k]) != 0) folder[k] = true;
  for (int k = 0; k < MAX_TEMPORARIES; k++)
    if (folder[k]) rmdir(temporary_name[k]);
  // Die of the signal itself, so the caller sees why (a shell shows 128 + sig).
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void remove_temporaries_on_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old;
    // A signal ignored from the start (nohup, background jobs) stays ignored.
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = remove_temporaries_and_die;
    sigemptyset(&act.sa_mask);
    sigaction(sig, &act, nullptr);
  }
}

removed_on_signals::removed_on_signals(const std::string &path) : slot(remember_temporary(path)) {}

removed_on_signals::~removed_on_signals() { forget_temporary(slot); }

// ------------------------------------------------------------- output files

output_file::output_file(const std::string &n_path) : path(n_path) {
  if (path == "-") {
    f = stdout;
    return;
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    f = fopen(path.c_str(), "w");
    if (f == nullptr) fail(errno);
    return;
  }
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string templ = dir + "." + base + ".tmp-XXXXXX";
  int fd = mkstemp(&templ[0]);
  if (fd < 0) fail(errno);
  temp = templ;
  slot = remember_temporary(temp);
  // mkstemp creates 0600; an output gets the usual mode under the umask.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0 || (f = fdopen(fd, "w")) == nullptr) {
    const int err = errno;
    ::close(fd);
    unlink(temp.c_str());
    forget_temporary(slot);
    temp.clear();
    fail(err);
  }
}

output_file::~output_file() {
  if (f != nullptr && f != stdout) fclose(f);
  if (!committed && !temp.empty()) unlink(temp.c_str());
  forget_temporary(slot);
}

void output_file::fail(int err) {
  throw error("%s: %s", path == "-" ? "standard output" : path.c_str(), strerror(err));
}

void output_file::write(const std::string &text) {
  if (text.empty()) return;
  errno = 0;
  if (fwrite(text.data(), 1, text.size(), f) != text.size()) fail(errno ? errno : EIO);
}

void output_file::close() {
  errno = 0;
  if (fflush(f) != 0 || ferror(f)) fail(errno ? errno : EIO);
  if (f == stdout) return;
  FILE *g = f;
  f = nullptr;
  if (fclose(g) != 0) fail(errno);
}

void output_file::commit() {
  assert(f == nullptr || f == stdout);
  if (!temp.empty() && rename(temp.c_str(), path.c_str()) != 0) fail(errno);
  forget_temporary(slot);
  committed = true;
}

void commit_outputs(const std::vector<output_file *> &outputs) {
  // Every output is complete before any of them takes its name.
  for (output_file *o : outputs)
    if (o) o->close();
  sigset_t stop, before;
  sigemptyset(&stop);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, sig);
  // Threads that could take the signal instead are gone by now.
  sigprocmask(SIG_BLOCK, &stop, &before);
  try {
    for (output_file *o : outputs)
      if (o) o->commit();
  } catch (...) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

namespace {

// Where a path is or would be: its own identity when it exists, else its
// folder's identity and its last name, so two names of one file that does
// not exist yet still meet.
struct place {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string leaf;  // empty when the file exists
  bool known = false;
  bool device = false;  // devices such as /dev/null may be named twice; a terminal may not
};

bool is_terminal(const std::string &path) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  const bool tty = fd >= 0 && isatty(fd);
  if (fd >= 0) ::close(fd);
  return tty;
}

place place_of(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0)
    return {st.st_dev, st.st_ino, "", true, S_ISCHR(st.st_mode) && !is_terminal(path)};
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == ".." || stat(dir.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, leaf, true, false};
}

bool identical(const place &a, const place &b) {
  return a.known && b.known && a.dev == b.dev && a.ino == b.ino && a.leaf == b.leaf;
}

bool same(const place &a, const place &b) { return identical(a, b) && !a.device && !b.device; }

}  // namespace

void check_outputs_distinct(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs) {
  struct named {
    place at;
    std::string path;
  };
  std::vector<named> in;
  for (const std::string &p : inputs) {
    struct stat st;
    // Standard input counts when it is a file (genome.fa < genome.fa -o ...).
    if (p.empty()) continue;
    if (p == "-") {
      if (fstat(0, &st) == 0 && S_ISREG(st.st_mode))
        in.push_back({{st.st_dev, st.st_ino, "", true, false}, "standard input"});
      continue;
    }
    place at = place_of(p);
    if (at.known && at.leaf.empty()) in.push_back({at, p});
  }
  // Standard output: another output must not be it, a terminal included
  // (the two would be mixed), other devices not.
  place out_place;
  struct stat st;
  if (fstat(1, &st) == 0 && (!S_ISCHR(st.st_mode) || isatty(1))) out_place = {st.st_dev, st.st_ino, "", true, false};
  bool stdout_named = false;
  std::vector<named> out;
  for (const std::string &p : outputs) {
    if (p.empty()) continue;
    if (p == "-") {
      if (stdout_named) throw error("standard output: named for two outputs; give one of them a file");
      stdout_named = true;
      continue;
    }
    const place at = place_of(p);
    for (const named &s : in)
      if (same(s.at, at)) throw error("%s: is the input file %s; refusing to overwrite it", p.c_str(), s.path.c_str());
    for (const named &s : out)
      if (same(s.at, at)) throw error("%s: is also the output file %s", p.c_str(), s.path.c_str());
    out.push_back({at, p});
  }
  if (stdout_named)
    for (const named &s : out)
      if (identical(s.at, out_place)) throw error("%s: is also standard output", s.path.c_str());
}
