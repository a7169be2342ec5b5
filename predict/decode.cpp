#include "decode.h"

#include <cstring>
#include <vector>

#include "data.h"
#include "readseq.h"

bool decode_piece(workspace &ws, const char *bases, const piece &p, const record_advice &advice,
                  const char *external_labels, std::string &labels,
                  const std::function<void(const decoded_piece &)> &after) {
  const int n = p.length();
  // Padding after the bases too, so nothing past the piece is ever uninitialised.
  std::vector<int8_t> seq(static_cast<size_t>(n) + 2 * SEQUENCE_PADDING, CHARACTER_N);
  for (int i = 0; i < n; i++) seq[SEQUENCE_PADDING + i] = static_cast<int8_t>(base_code(bases[p.from - 1 + i]));
  std::vector<int8_t> gc(static_cast<size_t>(n) + 2);
  compute_gc(n, seq.data() + SEQUENCE_PADDING, gc.data(), ws.model.get_gc());

  advisor none(true), none_other(true, external_labels);
  std::unique_ptr<advisor> primary, other;
  if (advice.primary) primary = advice.primary->cut(p.from, p.to);
  else if (advice.piece_primary) primary = advice.piece_primary(p.from, p.to);
  if (advice.other) other = advice.other->cut(p.from, p.to);
  else if (advice.piece_other) other = advice.piece_other(p.from, p.to);

  labels.assign(static_cast<size_t>(n) + 1, 0);
  ws.init_arrays(n + 1);
  number res = ws.viterbi(n, seq.data() + SEQUENCE_PADDING, gc.data(), primary ? *primary : none,
                          other ? *other : none_other, &labels[0]);
  labels.resize(n);
  ws.init_arrays(0);  // give the work arrays back between pieces
  if (after && !res.zero())
    after(decoded_piece{n, seq.data() + SEQUENCE_PADDING, gc.data(), primary ? *primary : none,
                        other ? *other : none_other, labels});
  return !res.zero();
}

long long piece_memory(const hmm &model, int piece_length, bool primary_advisor, int external_labels) {
  const long long columns = static_cast<long long>(piece_length) + 1;
  long long bytes = static_cast<long long>(model.work.array_bytes(piece_length + 1));
  bytes += columns * 4 + 2 * SEQUENCE_PADDING;  // codes, gc track, labels and their copy in the result
  if (primary_advisor) bytes += columns * (TRUE_LAB_NUM * static_cast<long long>(sizeof(number)) + sizeof(void *));
  if (external_labels > 0)
    bytes += columns * (external_labels * static_cast<long long>(sizeof(number)) + sizeof(void *));
  return bytes;
}
