// The one exception type of the engine: a formatted message, raised by value
// and caught only by the run driver, which prints it and exits with status 2.
#ifndef QUORVANE_SHARED_H
#define QUORVANE_SHARED_H

#include <cstdarg>
#include <cstdio>
#include <string>

class error {
 public:
  std::string msg;

  // printf-style; messages are cut at 9,999 characters.
  explicit error(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[10001];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, 10000, fmt, args);
    va_end(args);
    msg = buffer;
  }

  void message() const { fprintf(stderr, "%s\n", msg.c_str()); }
};

#endif
