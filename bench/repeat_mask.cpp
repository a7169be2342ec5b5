// The built-in repeat masker alone, for bench/masker.sh: reads a genome
// (FASTA, plain or gzip) three times - its size, its k-mers, then each
// record to mask and write - so that its memory is the masker's count table
// and one record. Writes the genome soft-masked (its own soft-masking kept)
// and, on standard error, k, the table's size and the bases masked.
// Usage: repeat_mask GENOME.fa[.gz] OUT.fa
#include <cstdio>
#include <new>
#include <vector>

#include "fasta.h"
#include "outputs.h"
#include "repeats.h"
#include "shared.h"

namespace {

// Every record in turn.
template <class F>
void each_record(const char *path, bool keep_case, F f) {
  fasta_reader in(path);
  in.keep_case = keep_case;
  fasta_record r;
  while (in.next(r)) f(r);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "Usage: %s GENOME.fa[.gz] OUT.fa\n", argv[0]);
    return 2;
  }
  try {
    remove_temporaries_on_signals();
    check_outputs_distinct({argv[1]}, {argv[2]});
    long long acgt = 0, bases = 0;
    {
      fasta_reader in(argv[1]);
      fasta_record r;
      while (in.next(r, false)) acgt += r.acgt, bases += r.length;
    }
    repeat_masker masker(acgt);
    each_record(argv[1], false, [&](const fasta_record &r) { masker.count(r.bases.data(), r.bases.size()); });
    output_file out(argv[2]);
    long long masked = 0;
    each_record(argv[1], true, [&](fasta_record &r) {
      masked += masker.mask(r.bases.data(), r.bases.size(), r.lower);
      write_fasta(out, r.header, r.bases, r.lower);
    });
    out.close();
    out.commit();
    fprintf(stderr, "repeat_mask: k %d, table %zu bytes, %lld of %lld bases masked (%.1f%%)\n", masker.k(),
            masker.table_bytes(), masked, bases, bases ? 100.0 * static_cast<double>(masked) / static_cast<double>(bases) : 0.0);
  } catch (const error &e) {
    fprintf(stderr, "repeat_mask: %s\n", e.msg.c_str());
    return 2;
  } catch (const std::bad_alloc &) {
    fprintf(stderr, "repeat_mask: out of memory\n");
    return 2;
  }
  return 0;
}
