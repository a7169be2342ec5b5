// The message of the error a call raises, or "<no error>".
#ifndef QUORVANE_TESTS_ERROR_OF_H
#define QUORVANE_TESTS_ERROR_OF_H

#include <functional>
#include <string>

#include "shared.h"

inline std::string error_of(const std::function<void()> &call) {
  try {
    call();
  } catch (const error &e) {
    return e.msg;
  }
  return "<no error>";
}

#endif
