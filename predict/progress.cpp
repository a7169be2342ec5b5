#include "progress.h"

progress::progress(FILE *stream, bool n_terminal, bool n_quiet, long long n_total_bytes)
    : out(stream), terminal(n_terminal), quiet(n_quiet), total_bytes(n_total_bytes),
      start(std::chrono::steady_clock::now()), last_draw(start) {}

void progress::advance(long long new_bases, long long n_bases_read, long long bytes_read) {
  bases += new_bases;
  bases_read = n_bases_read;
  bytes = bytes_read;
  if (quiet || !terminal) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn && now - last_draw < std::chrono::milliseconds(250)) return;
  last_draw = now;
  draw();
}

void progress::draw() {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rate = seconds > 0 ? bases / seconds : 0;
  char line[160];
  if (total_bytes > 0 && bytes > 0 && bases_read > 0) {
    // The bases of the whole input, at the density of what was read so far.
    const double total = bytes >= total_bytes ? bases_read : static_cast<double>(bases_read) * total_bytes / bytes;
    const double share = bases >= total ? 1.0 : bases / total;
    const int width = 30, filled = static_cast<int>(share * width);
    const long long left = share > 0 ? static_cast<long long>(seconds * (1 - share) / share) : 0;
    snprintf(line, sizeof line, "\r[%-*s] %3d%%  %.1f of %.1f Mbp  %.0f kbp/s  %lld:%02lld left ", width,
             std::string(static_cast<size_t>(filled), '#').c_str(), static_cast<int>(share * 100),
             bases / 1e6, total / 1e6, rate / 1e3, left / 60, left % 60);
  } else {
    snprintf(line, sizeof line, "\r%.1f Mbp  %.0f kbp/s ", bases / 1e6, rate / 1e3);
  }
  fputs(line, out);
  fflush(out);
  drawn = true;
}

void progress::clear_bar() {
  if (drawn) fprintf(out, "\r%*s\r", 79, "");
  drawn = false;
}

void progress::record_done(const std::string &name, long long length, size_t genes) {
  if (quiet || terminal) return;
  fprintf(out, "quorvane-predict: %s: %lld bases, %zu %s\n", name.c_str(), length, genes,
          genes == 1 ? "gene" : "genes");
}

void progress::note(const std::string &text) {
  if (quiet) return;
  if (terminal) clear_bar();
  fprintf(out, "quorvane-predict: %s\n", text.c_str());
}

void progress::finish() {
  if (quiet || !terminal) return;
  draw();
  fputc('\n', out);
}
