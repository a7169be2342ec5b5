#include "decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "data.h"
#include "readseq.h"

namespace {

// Upper-case base letter -> engine base code.
const std::array<int8_t, 256> &base_codes() {
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t;
    t.fill(CHARACTER_N);
    for (int i = 0; ALPHABET[i]; i++) t[static_cast<unsigned char>(ALPHABET[i])] = static_cast<int8_t>(i);
    return t;
  }();
  return table;
}

}  // namespace

std::unique_ptr<advisor> cut_advisor(const advisor &whole, const char *labels, int from, int to) {
  std::unique_ptr<advisor> a(labels ? new advisor(false, labels) : new advisor(false));
  const int n = to - from + 1;
  a->init_array(n + 1);
  a->n = n + 1;
  for (int row = 0; row < a->my_lab_num; row++) a->A.set(0, row, a->const_default);
  for (int col = 1; col <= n; col++)
    for (int row = 0; row < a->my_lab_num; row++) a->A.set(col, row, whole.A(from + col - 1, row));
  return a;
}

bool decode_piece(workspace &ws, const char *bases, const piece &p, const record_advice &advice,
                  const char *external_labels, std::string &labels) {
  const int n = p.length();
  const std::array<int8_t, 256> &code = base_codes();
  // Padding after the bases too, so nothing past the piece is ever uninitialised.
  std::vector<int8_t> seq(static_cast<size_t>(n) + 2 * SEQUENCE_PADDING, CHARACTER_N);
  for (int i = 0; i < n; i++) seq[SEQUENCE_PADDING + i] = code[static_cast<unsigned char>(bases[p.from - 1 + i])];
  std::vector<int8_t> gc(static_cast<size_t>(n) + 2);
  compute_gc(n, seq.data() + SEQUENCE_PADDING, gc.data(), ws.model.get_gc());

  advisor none(true), none_other(true, external_labels);
  std::unique_ptr<advisor> primary, other;
  if (advice.primary) primary = cut_advisor(*advice.primary, nullptr, p.from, p.to);
  else if (advice.piece_primary) primary = advice.piece_primary(p.from, p.to);
  if (advice.other) other = cut_advisor(*advice.other, external_labels, p.from, p.to);

  labels.assign(static_cast<size_t>(n) + 1, 0);
  ws.init_arrays(n + 1);
  number res = ws.viterbi(n, seq.data() + SEQUENCE_PADDING, gc.data(), primary ? *primary : none,
                          other ? *other : none_other, &labels[0]);
  labels.resize(n);
  ws.init_arrays(0);  // give the work arrays back between pieces
  return !res.zero();
}

long long piece_memory(const hmm &model, int piece_length, bool primary_advisor, int external_labels) {
  const long long columns = static_cast<long long>(piece_length) + 1;
  const workspace layout(model);  // sizes only: no arrays until init_arrays
  // Rings of a power of two columns, at most twice the look-back.
  const long long window = std::min<long long>(2LL * model.max_history(), columns);
  const long long m = model.m, cm = model.cm;
  // The decisions of every position, the probabilities of the last columns only.
  long long bytes = columns * static_cast<long long>(layout.decision_bytes());
  bytes += window * (m * static_cast<long long>(sizeof(number)) + cm * (2 * sizeof(number) + sizeof(int)));
  bytes += columns * 4 + 2 * SEQUENCE_PADDING;  // codes, gc track, labels and their copy in the result
  if (primary_advisor) bytes += columns * (TRUE_LAB_NUM * static_cast<long long>(sizeof(number)) + sizeof(void *));
  if (external_labels > 0)
    bytes += columns * (external_labels * static_cast<long long>(sizeof(number)) + sizeof(void *));
  return bytes;
}
