// Helpers shared by the fuzz targets: the fuzzer's bytes as a read stream,
// and a small budget of model values so that every input stays quick.
#ifndef QUORVANE_FUZZ_COMMON_H
#define QUORVANE_FUZZ_COMMON_H

#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// The stream reads the bytes of text; the text must outlive the stream.
inline FILE *open_text(std::string &text) {
  if (text.empty()) return fopen("/dev/null", "r");
  return fmemopen(&text[0], text.size(), "r");
}

inline void clear_output_dir();

// A directory of its own for the output files of one fuzzing process,
// removed when the process ends. A plain array, so that it outlives every
// static object for the handler that removes it.
inline const char *output_dir() {
  static char path[] = "/tmp/quorvane_fuzz_XXXXXX";
  static bool made = false;
  if (!made) {
    if (mkdtemp(path) == nullptr) abort();  // never fall back to a shared directory
    made = true;
    atexit([] {
      clear_output_dir();
      rmdir(path);
    });
  }
  return path;
}

// Removes every file of output_dir(), so that outputs never pile up.
inline void clear_output_dir() {
  DIR *d = opendir(output_dir());
  if (d == nullptr) return;
  for (dirent *e = readdir(d); e != nullptr; e = readdir(d))
    if (e->d_name[0] != '.') unlink((std::string(output_dir()) + "/" + e->d_name).c_str());
  closedir(d);
}

// The model values a fuzzed model may hold (1.6 MB of numbers): the reader's
// own limit is far larger and would only make the fuzzer slow.
const long long FUZZ_MODEL_VALUES = 200000;

// Splits data at the first occurrence of sep into parts (the rest stays in
// the last part); missing parts are empty.
inline void split_input(const uint8_t *data, size_t size, const std::string &sep, std::string *parts, int count) {
  std::string all(reinterpret_cast<const char *>(data), size);
  size_t begin = 0;
  for (int i = 0; i < count; i++) {
    size_t end = i + 1 < count ? all.find(sep, begin) : std::string::npos;
    if (end == std::string::npos) {
      parts[i] = begin <= all.size() ? all.substr(begin) : std::string();
      for (int k = i + 1; k < count; k++) parts[k].clear();
      return;
    }
    parts[i] = all.substr(begin, end - begin);
    begin = end + sep.size();
  }
}

// A tiny gene model with two gc levels: tables of orders 0 and 1, a codon
// length distribution, profiles with string, pwm and external items, and a
// forward-strand gene path through start, coding cycle, intron and stop.
inline const char *const FUZZ_TABLE_FILE = R"(gccontent: low 0 50 high 51 100 :end
frequency: one 1 * :end
frequency: stay 0.9 low :end
frequency: stay 0.8 high :end
frequency: leave 0.1 * :end
frequency: half 0.5 * :end
table: ig_t low 0
A 1 C 1 G 1 T 1 :end
table: ig_t high 0
A 1 C 2 G 2 T 1 :end
table: cod_t low 1
AA 1 AC 2 AG 1 AT 1 CA 1 CC 1 CG 2 CT 1 GA 2 GC 1 GG 1 GT 1 TA 1 TC 1 TG 1 TT 2 *A 1 :end
table: cod_t high 1
AA 2 AC 1 AG 1 AT 1 CA 1 CC 2 CG 1 CT 1 GA 1 GC 1 GG 2 GT 1 TA 1 TC 1 TG 2 TT 1 :end
distribution: len * period: 3 g: 0.5 m: 4 minus: 1
0.1 0.2 0.3 0.4 :end
profile: start_p low high length: 3
string: 1 ATG
:end
profile: stop_p * length: 3
string: 2 TAA
pwm: 1 T 0 1 G 1 1 A 2 0.5 G 2 0.5 :end
external: 0.5 e 2
:end
profile: donor_p * length: 2
string: 1 GT external: 1 d 0
:end
profile: acc_p * length: 2
string: 1 AG
:end
)";

inline const char *const FUZZ_HMM_FILE = R"(state ig A x ig_t
state start B b12 start_p
state cds C len c0 c1 c2
state c0 A 0 cod_t
state c1 A 1 cod_t
state c2 A 2 cod_t
state stop B 01e stop_p
state donor B dd donor_p
state intron A i ig_t
state acceptor B aa acc_p
start ig one
start start half
transition ig ig stay
transition ig start leave
transition start c0 one
transition c2 stop half
transition c2 donor half
transition donor intron one
transition intron intron stay
transition intron acceptor leave
transition acceptor c0 one
transition stop ig one
)";

#endif
