/*
 * Turns a plain or gzip file into one run of text bytes, held between pos and end in buffer and
 * refilled by fill() once it is used up. The first fill() looks at the first two bytes and settles
 * for good whether later bytes are copied or inflated. File bytes read but not yet used are
 * tracked in z.next_in and z.avail_in for both kinds, so one offset() serves both. Line reading
 * and whole-file reading rest on fill(), and faults leave as exceptions through fail().
 */
#include "text_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared.h"

namespace {

const size_t BUFFER_SIZE = 1 << 20;
const size_t RAW_SIZE = 1 << 17;

bool gzip_magic(const unsigned char *b, size_t n) { return n >= 2 && b[0] == 0x1f && b[1] == 0x8b; }

}  // namespace

text_input::text_input(const std::string &path, bool dash_is_stdin)
    : display_name(dash_is_stdin && path == "-" ? "standard input" : path), buffer(BUFFER_SIZE), raw(RAW_SIZE) {
  // Standard input is duplicated so that the destructor can close fd without closing descriptor 0.
  fd = dash_is_stdin && path == "-" ? dup(0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(strerror(errno));
}

text_input::text_input(int caller_fd, const std::string &n_display_name)
    : display_name(n_display_name), buffer(BUFFER_SIZE), raw(RAW_SIZE) {
  fd = dup(caller_fd);
  // A duplicate shares its file offset with the caller's descriptor, so this seek and all later
  // reads move the caller's position too. Input that cannot seek, such as a pipe, fails here.
  if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) {
    // close() may change errno, and the destructor does not run when a constructor throws, so both
    // are dealt with before fail().
    const int err = errno;
    if (fd >= 0) ::close(fd);
    fd = -1;
    fail(strerror(err));
  }
}

text_input::~text_input() {
  if (inflating) inflateEnd(&z);
  if (fd >= 0) ::close(fd);
}

void text_input::fail(const std::string &reason) const {
  throw error("%s: %s", display_name.c_str(), reason.c_str());
}

// Reads more of the file after the bytes not yet inflated; false at its end.
bool text_input::read_file() {
  if (file_end) return false;
  // The unused tail moves to the front to make room behind it; the two ranges may overlap. Callers
  // come here with fewer than two bytes left, so the read length is never zero, which would look
  // like the end of the file.
  if (z.avail_in > 0 && z.next_in != raw.data()) memmove(raw.data(), z.next_in, z.avail_in);
  z.next_in = raw.data();
  for (;;) {
    const ssize_t got = ::read(fd, raw.data() + z.avail_in, raw.size() - z.avail_in);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(strerror(errno));
    if (got == 0) {
      file_end = true;
      return false;
    }
    z.avail_in += static_cast<uInt>(got);
    file_bytes += got;
    return true;
  }
}

bool text_input::fill() {
  if (pos < end) return true;
  pos = end = 0;
  if (kind == UNKNOWN) {
    z.next_in = raw.data();
    // One read may deliver a single byte. Input shorter than two bytes counts as plain.
    while (z.avail_in < 2 && read_file()) {
    }
    kind = gzip_magic(raw.data(), z.avail_in) ? GZIP : PLAIN;
    if (kind == GZIP) {
      // 15 asks for the largest window, and the added 16 makes zlib expect a gzip header and
      // trailer.
      if (inflateInit2(&z, 15 + 16) != Z_OK) fail("out of memory");
      inflating = true;
    }
  }
  if (kind == GZIP) return fill_gzip();
  // The copy fits because raw is smaller than buffer.
  if (z.avail_in > 0) {
    // The first bytes, read to tell the kind.
    memcpy(buffer.data(), z.next_in, z.avail_in);
    end = z.avail_in;
    z.avail_in = 0;
    return true;
  }
  while (!file_end) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(strerror(errno));
    if (got == 0) file_end = true;
    file_bytes += got;
    end = static_cast<size_t>(got);
    return got > 0;
  }
  return false;
}

// zlib's own gzip reading passes over bytes after a member that do not start
// another one; here they are an error, as is a member cut short.
bool text_input::fill_gzip() {
  for (;;) {
    if (!in_member) {
      if (z.avail_in == 0 && !read_file()) return false;
      // The two magic bytes of a further member may be split between reads.
      while (z.avail_in < 2 && read_file()) {
      }
      if (!gzip_magic(z.next_in, z.avail_in))
        fail("data after the end of the compressed data (from byte " + std::to_string(offset() + 1) +
             ") is not gzip");
      inflateReset(&z);
      in_member = true;
    }
    z.next_out = reinterpret_cast<Bytef *>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    const int code = inflate(&z, Z_NO_FLUSH);
    end = buffer.size() - z.avail_out;
    if (code == Z_STREAM_END)
      in_member = false;
    else if (code == Z_MEM_ERROR)
      fail("out of memory");
    else if (code != Z_OK && code != Z_BUF_ERROR)
      fail("damaged gzip data (" + (z.msg != nullptr ? std::string(z.msg) : "zlib error " + std::to_string(code)) + ")");
    // A member that inflates to nothing leaves end at 0, and the loop goes on to the next one.
    if (end > 0) return true;
    if (in_member && z.avail_in == 0 && !read_file()) fail("unexpected end of the compressed data");
  }
}

// A line may span several refills, so carriage returns are stripped only after the loop, when the
// whole line is in text. An empty line returns true, as its newline was there to read; a last line
// without a newline also counts.
bool text_input::next_line(std::string &text) {
  text.clear();
  bool any = false;
  while (fill()) {
    any = true;
    const char *from = buffer.data() + pos, *stop = buffer.data() + end;
    const char *newline = static_cast<const char *>(memchr(from, '\n', static_cast<size_t>(stop - from)));
    text.append(from, newline != nullptr ? newline : stop);
    if (newline != nullptr) {
      pos = static_cast<size_t>(newline - buffer.data()) + 1;
      newlines++;
      break;
    }
    pos = end;
  }
  while (!text.empty() && text.back() == '\r') text.pop_back();
  return any;
}

bool line_reader::next(std::string &text) {
  // Taken before reading, because next_line() moves the count past this line; number changes only
  // on success, so fail() still names the last line read.
  const long long n = in.line();
  if (!in.next_line(text)) return false;
  number = n;
  return true;
}

void line_reader::fail(const std::string &reason) const {
  in.fail("line " + std::to_string(number) + ": " + reason);
}

std::string gff_attribute(const std::string &attrs, std::string_view key) {
  const size_t klen = key.size();
  size_t start = 0;
  while (start < attrs.size()) {
    size_t end = attrs.find(';', start);
    if (end == std::string::npos) end = attrs.size();
    size_t b = start;
    while (b < end && attrs[b] == ' ') b++;
    // The length test keeps the '=' inside this pair. With key "Parent", "ID=g1; Parent=t2 " gives
    // "t2"; the first match wins.
    if (end - b > klen && attrs.compare(b, klen, key) == 0 && attrs[b + klen] == '=') {
      size_t e = end;
      while (e > b + klen + 1 && attrs[e - 1] == ' ') e--;
      return attrs.substr(b + klen + 1, e - b - klen - 1);
    }
    start = end + 1;
  }
  return std::string();
}

std::string read_whole_file(const char *path) {
  text_input in(path);
  std::string out;
  while (in.fill()) {
    out.append(in.buffered());
    in.take(in.buffered().size());
  }
  return out;
}
