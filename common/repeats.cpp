// Contents: hardly masked; the count table and its canonical index; the
// masker's two passes.
#include "repeats.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <deque>

#include "readseq.h"

// ------------------------------------------------------------ hardly masked

const char *const HOW_TO_MASK =
    "quorvane-train --self --rounds 0 --write-masked MASKED.fa GENOME BASE writes it masked by the built-in masker "
    "(windowmasker or RepeatMasker do too)";

bool hardly_masked(long long acgt, long long soft_masked) { return soft_masked * UNMASKED_SHARE < acgt; }

std::string unmasked_warning(const std::string &genome, long long acgt, long long soft_masked,
                             const std::string &advice) {
  if (acgt < UNMASKED_WARNING_BASES || !hardly_masked(acgt, soft_masked)) return "";
  return genome + ": warning: not soft-masked (" + std::to_string(soft_masked) + " of " + std::to_string(acgt) +
         " A, C, G or T in lower case)" + advice;
}

// ------------------------------------------------------------ the count table

namespace {

// A k-mer and its reverse complement share one cell. k-mers are 2 bits a
// base, the first base highest. The canonical strand is told by the middle:
// for odd k the strand whose middle base is A or C (the other strand's is
// then T or G), which leaves one bit for the middle base and 4^k / 2 cells;
// for even k the strand whose middle pair of bases has the smaller code, and
// where both strands have the same pair (AT, CG, GC, TA) the smaller k-mer:
// 10 of the 16 pairs remain, 10 * 4^(k-2) cells.
size_t table_cells(int k) {
  const size_t four_k2 = size_t(1) << (2 * (k - 2));
  return k % 2 ? 8 * four_k2 : 10 * four_k2;
}

// Of the 16 middle pairs, the class of each canonical pair (0..9), -1 for
// the others.
struct pair_classes {
  int cls[16];
  pair_classes() {
    int next = 0;
    for (int p = 0; p < 16; p++) {
      const int x = p >> 2, y = p & 3, rc = ((3 - y) << 2) | (3 - x);
      cls[p] = p <= rc ? next++ : -1;
    }
    assert(next == 10);
  }
};
const pair_classes PAIRS;

size_t canonical_index(uint64_t fw, uint64_t rc, int k) {
  if (k % 2) {
    const int right = k - 1;  // bits below the middle base: 2 * (k - 1) / 2
    const uint64_t mid = (fw >> right) & 3;
    const uint64_t v = mid < 2 ? fw : rc;
    const uint64_t low = v & ((uint64_t(1) << right) - 1);
    return static_cast<size_t>(((v >> (right + 2)) << (right + 1)) | (((v >> right) & 1) << right) | low);
  }
  const int right = k - 2;  // bits below the middle pair: 2 * (k / 2 - 1)
  const int p = static_cast<int>((fw >> right) & 15), q = static_cast<int>((rc >> right) & 15);
  const uint64_t v = p < q ? fw : p > q ? rc : std::min(fw, rc);
  const int cls = PAIRS.cls[(v >> right) & 15];
  assert(cls >= 0);
  const uint64_t low = v & ((uint64_t(1) << right) - 1);
  return (static_cast<size_t>(cls) << (2 * (k - 2))) | static_cast<size_t>(((v >> (right + 4)) << right) | low);
}

// Letter -> base code: 0-3 for A, C, G, T in either case (the engine's
// table), 4 for any other.
int code_of(char c) {
  const int k = BASE_CODE[static_cast<unsigned char>(c)];
  return k < 0 ? 4 : k;
}

// Walks the k-mers of a record: calls at(start, index, a_or_t) for every
// k-mer of A, C, G and T alone.
template <class F>
void each_kmer(const char *bases, size_t n, int k, F at) {
  const uint64_t full = (uint64_t(1) << (2 * k)) - 1;
  const int top = 2 * (k - 1);
  uint64_t fw = 0, rc = 0;
  int valid = 0, weak = 0;  // bases since the last N; A or T among the last k of them
  for (size_t i = 0; i < n; i++) {
    const int c = code_of(bases[i]);
    if (c > 3) {
      valid = weak = 0;
      continue;
    }
    fw = ((fw << 2) | static_cast<uint64_t>(c)) & full;
    rc = (rc >> 2) | (static_cast<uint64_t>(3 - c) << top);
    weak += c % 3 == 0;  // A or T
    if (valid < k) valid++;
    else weak -= code_of(bases[i - static_cast<size_t>(k)]) % 3 == 0;
    if (valid == k) at(i + 1 - static_cast<size_t>(k), canonical_index(fw, rc, k), weak);
  }
}

}  // namespace

// ------------------------------------------------------------ the masker

repeat_masker::repeat_masker(long long acgt) {
  K = REPEAT_MIN_K;
  while (K < REPEAT_MAX_K &&
         static_cast<double>(table_cells(K + 1)) <= REPEAT_TABLE_BYTES_PER_BASE * static_cast<double>(acgt))
    K++;
  counts.assign(table_cells(K), 0);
}

void repeat_masker::count(const char *bases, size_t n) {
  assert(needed.empty());
  long long seen[5] = {0, 0, 0, 0, 0};
  for (size_t i = 0; i < n; i++) seen[code_of(bases[i])]++;
  for (int b = 0; b < 4; b++) base_count[b] += seen[b];
  each_kmer(bases, n, K, [&](size_t, size_t cell, int) {
    if (counts[cell] < 255) counts[cell]++;
    kmers++;
  });
}

void repeat_masker::finish_counting() {
  // Count expected by chance for a k-mer with a A or T: both strands of the
  // genome's k-mers, bases drawn from its composition (A as T, C as G).
  const double total = static_cast<double>(base_count[0] + base_count[1] + base_count[2] + base_count[3]);
  const double at = total > 0 ? (base_count[0] + base_count[3]) / (2 * total) : 0.25;
  const double cg = total > 0 ? (base_count[1] + base_count[2]) / (2 * total) : 0.25;
  needed.resize(static_cast<size_t>(K) + 1);
  for (int a = 0; a <= K; a++) {
    const double chance = 2.0 * static_cast<double>(kmers) * std::pow(at, a) * std::pow(cg, K - a);
    const double n = std::ceil(REPEAT_COPIES + REPEAT_CHANCE_FACTOR * chance);
    needed[static_cast<size_t>(a)] = static_cast<int>(std::min(255.0, n));  // a saturated count is frequent
  }
}

long long repeat_masker::mask(const char *bases, size_t n, std::vector<bool> &masked) {
  if (needed.empty()) finish_counting();
  if (masked.size() < n) masked.resize(n, false);
  long long set = 0;
  // Stretches found: merged when REPEAT_GAP bases or fewer apart, kept when
  // REPEAT_MIN_LENGTH long.
  size_t from = 0, to = 0;  // the open stretch [from, to); empty when equal
  auto close = [&] {
    if (to - from < static_cast<size_t>(REPEAT_MIN_LENGTH)) return;
    for (size_t i = from; i < to; i++)
      if (code_of(bases[i]) < 4 && !masked[i]) {
        masked[i] = true;
        set++;
      }
  };
  // Frequent k-mer starts in the window of the last REPEAT_WINDOW starts.
  std::deque<size_t> frequent;
  each_kmer(bases, n, K, [&](size_t start, size_t cell, int weak) {
    if (counts[cell] >= needed[static_cast<size_t>(weak)]) frequent.push_back(start);
    while (!frequent.empty() && frequent.front() + REPEAT_WINDOW <= start) frequent.pop_front();
    if (frequent.size() < static_cast<size_t>(REPEAT_WINDOW_FREQUENT)) return;
    // The window is a repeat: from its first frequent k-mer to its last one's end.
    const size_t a = frequent.front(), b = frequent.back() + static_cast<size_t>(K);
    if (from < to && a <= to + REPEAT_GAP) {
      to = std::max(to, b);
    } else {
      if (from < to) close();
      from = a, to = b;
    }
  });
  if (from < to) close();
  return set;
}
