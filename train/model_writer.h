// Writing the model files: the HMM file (states, start, end and edge
// statements) and the table file (gc levels, edge weights, lengths,
// profiles, tables), from the topology, the counts and the estimates.
// Both are written under temporary names and renamed only when both are
// complete, so a failure leaves any older model as it was.
#ifndef QUORVANE_TRAIN_MODEL_WRITER_H
#define QUORVANE_TRAIN_MODEL_WRITER_H

#include <string>
#include <vector>

#include "counting.h"
#include "train_options.h"
#include "topology.h"

// Writes base.hmm and base.tab; errors name the file and the reason.
void write_model(const std::string &base, const model_counts &c, const train_options &o, const topology &t,
                 const std::vector<int> &gc_bounds);

#endif
