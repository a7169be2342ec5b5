// What a terminal would show of a text written to it, for the tests of
// progress on a terminal: whole lines, and how wide the status line got.
#ifndef QUORVANE_TESTS_TERMINAL_SCREEN_H
#define QUORVANE_TESTS_TERMINAL_SCREEN_H

#include <algorithm>
#include <string>
#include <vector>

// What a terminal shows after text: '\r' returns to column 0, '\n' ends the
// line, other bytes overwrite; widest is the furthest column written on a
// status line (one that a '\r' returns over, not a whole line).
struct screen {
  std::vector<std::string> lines;
  size_t widest = 0;
};

inline screen show(const std::string &text) {
  screen s;
  std::string line;
  size_t col = 0;
  for (char c : text) {
    if (c == '\r') {
      s.widest = std::max(s.widest, col);
      col = 0;
    } else if (c == '\n') {
      s.lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
      line.clear();
      col = 0;
    } else {
      if (col >= line.size()) line.resize(col + 1, ' ');
      line[col++] = c;
    }
  }
  s.widest = std::max(s.widest, col);
  if (!line.empty()) s.lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  return s;
}

#endif
