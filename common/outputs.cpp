#include "outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shared.h"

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
  // mkstemp creates 0600; an output gets the usual mode under the umask.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0 || (f = fdopen(fd, "w")) == nullptr) {
    const int err = errno;
    ::close(fd);
    unlink(temp.c_str());
    temp.clear();
    fail(err);
  }
}

output_file::~output_file() {
  if (f != nullptr && f != stdout) fclose(f);
  if (!committed && !temp.empty()) unlink(temp.c_str());
}

void output_file::fail(int err) { throw error("%s: %s", path.c_str(), strerror(err)); }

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
  committed = true;
}

void check_outputs_distinct(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs) {
  struct identity {
    dev_t dev;
    ino_t ino;
    std::string path;
    bool input;
  };
  std::vector<identity> seen;
  auto add = [&seen](const std::string &p, bool input) {
    struct stat st;
    // Standard input counts when it is a file (genome.fa < genome.fa -o ...).
    if (p.empty() || (p == "-" && !input)) return;
    if (p == "-" ? fstat(0, &st) != 0 || !S_ISREG(st.st_mode) : stat(p.c_str(), &st) != 0) return;
    if (!input && !S_ISCHR(st.st_mode))
      for (const identity &s : seen)
        if (s.dev == st.st_dev && s.ino == st.st_ino) {
          if (s.input)
            throw error("%s: is the input file %s; refusing to overwrite it", p.c_str(), s.path.c_str());
          throw error("%s: is also the output file %s", p.c_str(), s.path.c_str());
        }
    seen.push_back({st.st_dev, st.st_ino, p == "-" ? "standard input" : p, input});
  };
  for (const std::string &p : inputs) add(p, true);
  for (const std::string &p : outputs) add(p, false);
}
