// The one way the tests run something and read the error it raises: its
// message, or NO_ERROR when it raises none.
#ifndef QUORVANE_TESTS_ERROR_OF_H
#define QUORVANE_TESTS_ERROR_OF_H

#include <functional>
#include <string>

#include "shared.h"

const std::string NO_ERROR = "<no error>";

inline std::string error_of(const std::function<void()> &call) {
  try {
    call();
  } catch (const error &e) {
    return e.msg;
  }
  return NO_ERROR;
}

#endif
