// The gc levels of a training set: their bounds from the sequences' own gc
// track, and every position's level.
#ifndef QUORVANE_TRAIN_GC_LEVELS_H
#define QUORVANE_TRAIN_GC_LEVELS_H

#include <vector>

#include "annotation.h"

// Percentage bounds of the gc levels: quantiles of the gc track over all
// positions of the training sequences. Fills the gc track of every record.
std::vector<int> assign_gc_levels(std::vector<sequence_record> &seqs, int levels);

#endif
