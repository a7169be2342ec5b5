// The health rule of a round's model.
#include <cstdio>

#include "self.h"

// Returns the reason of the first check that fails, or an empty string for a healthy model.
std::string health_fault(const round_health &h) {
  char why[256];
  // Comes first because health_of sets the usable share to 0 when there are no genes, which would
  // otherwise be the reported reason.
  if (h.genes < static_cast<size_t>(MIN_GENES)) {
    snprintf(why, sizeof why, "%zu genes found, at least %d needed", h.genes, MIN_GENES);
    return why;
  }
  if (h.masked_coding > MAX_MASKED_CODING) {
    snprintf(why, sizeof why, "%.0f%% of its coding bases soft-masked, at most %.0f%%", 100 * h.masked_coding,
             100 * MAX_MASKED_CODING);
    return why;
  }
  if (h.usable_share < MIN_USABLE_SHARE) {
    snprintf(why, sizeof why, "%.0f%% of its genes fit for estimation, at least %.0f%%", 100 * h.usable_share,
             100 * MIN_USABLE_SHARE);
    return why;
  }
  // A negative share, which the report prints as "-", passes this check.
  if (h.changed > MAX_CHANGED) {
    snprintf(why, sizeof why, "%.0f%% of its genes changed from the previous round's, at most %.0f%%",
             100 * h.changed, 100 * MAX_CHANGED);
    return why;
  }
  return "";
}
