#include "scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shared.h"

namespace {

// Copies what fd still holds to an unlinked temporary file; returns its descriptor.
int copy_to_temporary(int in, const std::string &name) {
  const char *tmp = getenv("TMPDIR");
  const std::string folder = tmp && *tmp ? tmp : "/tmp";
  std::string templ = folder + "/quorvane-input-XXXXXX";
  const int fd = mkstemp(&templ[0]);
  if (fd < 0) throw error("%s: cannot keep a copy in %s: %s", name.c_str(), folder.c_str(), strerror(errno));
  unlink(templ.c_str());
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t got = read(in, buf.data(), buf.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      throw error("%s: %s", name.c_str(), strerror(err));
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(fd, buf.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        const int err = put < 0 ? errno : EIO;
        close(fd);
        throw error("%s: cannot keep a copy in %s (set TMPDIR to a larger folder): %s", name.c_str(),
                    folder.c_str(), strerror(err));
      }
      done += put;
    }
  }
  return fd;
}

}  // namespace

genome_source::genome_source(const std::string &n_path)
    : path(n_path), display_name(n_path == "-" ? "standard input" : n_path) {
  struct stat st;
  if (path != "-") {
    // A regular file is read twice by name; a pipe or device (a process
    // substitution, a FIFO) is copied, and so is one that cannot be opened
    // (the reader reports why).
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
    const int in = ::open(path.c_str(), O_RDONLY);
    if (in < 0) throw error("%s: %s", path.c_str(), strerror(errno));
    try {
      fd = copy_to_temporary(in, display_name);
    } catch (...) {
      close(in);
      throw;
    }
    close(in);
    own_fd = true;
    return;
  }
  // A file given as standard input is read from its start twice.
  if (fstat(0, &st) == 0 && S_ISREG(st.st_mode) && lseek(0, 0, SEEK_CUR) == 0) {
    fd = 0;
    return;
  }
  fd = copy_to_temporary(0, display_name);
  own_fd = true;
}

genome_source::~genome_source() {
  if (own_fd) close(fd);
}

std::unique_ptr<fasta_reader> genome_source::open() const {
  return std::unique_ptr<fasta_reader>(fd >= 0 ? new fasta_reader(fd, display_name) : new fasta_reader(path));
}

genome_summary scan_genome(const genome_source &src, const std::function<void(const genome_summary &)> &seen) {
  std::unique_ptr<fasta_reader> reader = src.open();
  genome_summary sum;
  fasta_record rec;
  while (reader->next(rec, false)) {
    sum.records++;
    sum.bases += rec.length;
    sum.acgt += rec.acgt;
    sum.soft_masked += rec.soft_masked;
    sum.lengths.emplace(rec.name, rec.length);
    seen(sum);
  }
  return sum;
}
