#include "decode.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data.h"
#include "posterior.h"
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

long long piece_memory(const hmm &model, const decode_memory &m) {
  const long long columns = static_cast<long long>(m.piece_length) + 1;
  // What a decoding thread holds whatever the piece: its stack, its
  // allocator's arena, the reader's buffers; 2 to 6 MiB measured.
  const long long fixed = 8LL << 20;
  long long bytes = fixed + static_cast<long long>(model.work.array_bytes(m.piece_length + 1));
  bytes += columns * 4 + 2 * SEQUENCE_PADDING;  // codes, gc track, labels and their copy in the result
  const long long dense = TRUE_LAB_NUM * static_cast<long long>(sizeof(number)) + sizeof(void *);
  if (m.primary_file) bytes += columns * dense;
  // A column index per base and the few distinct columns: about 8 bytes per base measured.
  else if (m.piece_advice) bytes += columns * 2 * static_cast<long long>(sizeof(int));
  std::unique_ptr<char[]> external(model.external_labels());
  if (m.signal_file_labels > 0)
    bytes += columns * (m.signal_file_labels * static_cast<long long>(sizeof(number)) + sizeof(void *));
  else if (external[0] != 0)
    bytes += columns * static_cast<long long>(sizeof(int));  // the splice-site advisor, sparse
  // The forward-backward's arrays, and the coding track of each strand (as
  // doubles, then floats until the piece is written).
  if (m.posteriors || m.coding_track) bytes += static_cast<long long>(posterior(model).array_bytes(m.piece_length));
  if (m.coding_track) bytes += static_cast<long long>(m.piece_length) * 2 * 12;
  return bytes;
}

int default_threads(long long max_memory, long long model_bytes, long long per_piece) {
  cpu_set_t set;
  int cpus = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  if (cpus < 1) cpus = 1;
  long long fit = per_piece > 0 ? (max_memory - model_bytes) / per_piece : cpus;
  if (fit < 1) fit = 1;
  return static_cast<int>(std::min<long long>(cpus, fit));
}

long long resident_bytes() {
  FILE *f = fopen("/proc/self/statm", "r");
  long long pages = 0, resident = 0;
  if (f != nullptr) {
    if (fscanf(f, "%lld %lld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}
