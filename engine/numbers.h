// Probabilities held as natural logarithms. Zero is exact and absorbing, so
// long products in the decoder never underflow and never meet inf - inf.
#ifndef QUORVANE_NUMBERS_H
#define QUORVANE_NUMBERS_H

#include <cmath>
#include <limits>

#include "shared.h"

const double minus_infinity = -std::numeric_limits<double>::infinity();

class number {
 public:
  double val;

  number() : val(minus_infinity) {}
  number(double p) {  // NOLINT: implicit on purpose, probabilities read as doubles
    if (p < 0) {
      if (p < -1e-100) throw error("Negative probability %lf", p);
      p = 0;
    }
    val = log(p);
  }

  double value() const { return exp(val); }
  double logvalue() const { return val; }
  bool zero() const { return val == minus_infinity; }

  number &operator*=(number b) {
    if (zero()) return *this;
    if (b.zero()) {
      val = minus_infinity;
      return *this;
    }
    val += b.val;
    return *this;
  }
  number &operator/=(number b) {
    if (b.zero()) throw error("Division by zero in number");
    if (zero()) return *this;
    val -= b.val;
    return *this;
  }
  // Log-sum-exp with the larger term factored out: the exponent is never positive.
  number &operator+=(number b) {
    if (b.zero()) return *this;
    if (zero()) {
      val = b.val;
    } else if (b.val > val) {
      val = b.val + log(1 + exp(val - b.val));
    } else {
      val = val + log(1 + exp(b.val - val));
    }
    return *this;
  }
  // Only ever used as 1 - p; the caller guarantees b <= *this.
  number operator-(number b) const {
    if (b.zero()) return *this;
    number r;
    r.val = val + log(1 - exp(b.val - val));
    return r;
  }
};

inline number operator*(number a, number b) { return a *= b; }
inline number operator/(number a, number b) { return a /= b; }
inline number operator+(number a, number b) { return a += b; }

inline bool operator<(number a, number b) { return a.val < b.val; }
inline bool operator>(number a, number b) { return a.val > b.val; }
inline bool operator<=(number a, number b) { return a.val <= b.val; }
inline bool operator>=(number a, number b) { return a.val >= b.val; }
inline bool operator==(number a, number b) { return a.val == b.val; }
inline bool operator!=(number a, number b) { return a.val != b.val; }

#endif
