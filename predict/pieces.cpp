/*
 * Cuts a record into a grid of overlapping pieces and gives each piece its display name.
 */
#include "pieces.h"

#include <algorithm>
#include <cassert>

std::vector<piece> plan_pieces(long long n, int P, int O) {
  assert(P > 0 && O >= 0 && O < P && n > 0 && n <= 2147483647LL);
  std::vector<piece> result;
  if (n <= P) {
    result.push_back({1, static_cast<int>(n)});
    return result;
  }
  const long long step = P - O;
  for (long long from = 1;; from += step) {
    // With n = 25, P = 10 and O = 3 the step is 7, giving 1-10, 8-17, 15-24 and 22-25.
    const long long to = std::min(from + P - 1, n);
    result.push_back({static_cast<int>(from), static_cast<int>(to)});
    if (to == n) break;
  }
  return result;
}

std::string piece_name(const std::string &name, const piece &p, bool whole) {
  if (whole) return name;
  return name + " (" + std::to_string(p.from) + "," + std::to_string(p.to) + ")";
}
