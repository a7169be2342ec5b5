/*
 * Keeps one status line on a terminal and prints message lines above it. Entry points such as
 * start and advance take the lock and then use show, draw and blank, which expect it held; shown
 * records the text now on the line, so that it can be overwritten or blanked to its exact length.
 * A run calls start, then advance as work gets done, then finish; stage fits before that. Where
 * the stream is not a terminal or quiet is set, the counts still advance but no bar is drawn.
 */
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

progress::progress(FILE *stream, bool n_terminal, bool n_quiet, int n_width)
    : out(stream), terminal(n_terminal), quiet(n_quiet), fixed_width(n_width),
      start_time(std::chrono::steady_clock::now()), last_draw(start_time) {}

int progress::width() const {
  if (fixed_width > 0) return fixed_width;
  winsize ws{};
  if (ioctl(fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

std::string progress::bar_line(long long done, long long total, double seconds, int width) {
  // An empty genome, total 0, counts as finished, which also avoids dividing by zero.
  const double share = total <= 0 || done >= total ? 1.0 : static_cast<double>(done) / total;
  const double rate = seconds > 0 ? done / seconds : 0;
  // Time left assumes the rate so far: 25 of 100 bases in 30 s gives share 0.25 and 30 * 0.75 /
  // 0.25 = 90 s, shown as 1:30.
  const long long left = share > 0 ? static_cast<long long>(seconds * (1 - share) / share) : 0;
  // The same news, shorter and shorter: a narrow terminal keeps the bar, the
  // share and the time left, and gives up the amounts and the rate first.
  char texts[4][128];
  const int percent = static_cast<int>(share * 100);
  if (done == 0 && total > 0) {
    // Nothing done yet: no rate and no time left to tell.
    snprintf(texts[0], sizeof texts[0], "  0%%  0.0 of %.1f Mbp", total / 1e6);
    snprintf(texts[1], sizeof texts[1], "  0%%");
    snprintf(texts[2], sizeof texts[2], "  0%%");
  } else {
    snprintf(texts[0], sizeof texts[0], "%3d%%  %.1f of %.1f Mbp  %.0f kbp/s  %lld:%02lld left", percent, done / 1e6,
             total / 1e6, rate / 1e3, left / 60, left % 60);
    snprintf(texts[1], sizeof texts[1], "%3d%%  %.1f of %.1f Mbp  %lld:%02lld left", percent, done / 1e6, total / 1e6,
             left / 60, left % 60);
    snprintf(texts[2], sizeof texts[2], "%3d%%  %lld:%02lld left", percent, left / 60, left % 60);
  }
  snprintf(texts[3], sizeof texts[3], "%3d%%", percent);
  // The last column stays free: writing there wraps on some terminals.
  const int room = width - 1;
  const int least_bar = 10;
  for (const char *text : texts) {
    const std::string line = text;
    // The 3 covers both brackets and the space. At width 40 the room is 39, so a text needs 26
    // characters or fewer to leave a bar of 10.
    const int bar = std::min(30, room - static_cast<int>(line.size()) - 3);
    if (bar < least_bar) continue;
    const int filled = static_cast<int>(share * bar);
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(bar - filled), ' ') +
           "] " + line;
  }
  // Too narrow for any bar: the text alone, cut to fit.
  std::string line = texts[0];
  if (room > 0 && static_cast<int>(line.size()) > room) line.resize(static_cast<size_t>(room));
  return line;
}

void progress::show(const std::string &text) {
  std::string line = text;
  const int room = width() - 1;
  if (room > 0 && static_cast<int>(line.size()) > room) line.resize(static_cast<size_t>(room));
  // Blanks over what the longer line before left behind.
  const size_t was = shown.size();
  fputc('\r', out);
  fputs(line.c_str(), out);
  // The line is printed again after the blanks so that the cursor ends behind the text.
  if (was > line.size()) fprintf(out, "%*s\r%s", static_cast<int>(was - line.size()), "", line.c_str());
  fflush(out);
  shown = line;
}

void progress::clear() {
  std::lock_guard<std::mutex> g(lock);
  blank();
}

void progress::blank() {
  if (shown.empty()) return;
  fprintf(out, "\r%*s\r", static_cast<int>(shown.size()), "");
  shown.clear();
}

void progress::stage(const std::string &text) {
  std::lock_guard<std::mutex> g(lock);
  if (quiet || !terminal) return;
  show(text);
}

void progress::start(long long total_bases) {
  std::lock_guard<std::mutex> g(lock);
  total = total_bases;
  done = 0;
  decoding = true;
  start_time = std::chrono::steady_clock::now();
  if (quiet || !terminal) return;
  draw();
}

void progress::draw() {
  const auto now = std::chrono::steady_clock::now();
  last_draw = now;
  show(bar_line(done, total, std::chrono::duration<double>(now - start_time).count(), width()));
}

void progress::advance(long long bases) {
  std::lock_guard<std::mutex> g(lock);
  done += bases;
  if (quiet || !terminal) return;
  // done is already updated, so a skipped redraw loses nothing; the next one shows the sum.
  if (std::chrono::steady_clock::now() - last_draw < std::chrono::milliseconds(250)) return;
  draw();
}

long long progress::counted() const {
  std::lock_guard<std::mutex> g(lock);
  return done;
}

void progress::line(const std::string &text) {
  // Takes the lock itself, unlike blank, show and draw: a caller already holding it would
  // deadlock, as std::mutex is not recursive.
  std::lock_guard<std::mutex> g(lock);
  if (terminal) blank();
  fprintf(out, "quorvane-predict: %s\n", text.c_str());
  if (terminal && decoding && !quiet) draw();
  fflush(out);
}

void progress::record_done(const std::string &name, long long length, size_t genes, long long written) {
  if (quiet) return;
  std::string text =
      name + ": " + std::to_string(length) + " bases, " + std::to_string(genes) + (genes == 1 ? " gene" : " genes");
  if (written >= 0) text += " found, " + std::to_string(written) + " written";
  line(text);
}

void progress::note(const std::string &text) {
  if (!quiet) line(text);
}

void progress::warn(const std::string &text) { line(text); }

void progress::finish(bool keep) {
  std::lock_guard<std::mutex> g(lock);
  // From here on, line no longer redraws the bar under its message.
  decoding = false;
  if (quiet || !terminal) return;
  if (!keep) {
    blank();
    fflush(out);
    return;
  }
  draw();
  fputc('\n', out);
  // The finished bar now belongs to the line above, so a later message must not try to blank it.
  shown.clear();
}
