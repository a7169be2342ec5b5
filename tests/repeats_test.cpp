// The built-in repeat masker (common/repeats) on synthetic genomes with
// planted interspersed repeats, low-complexity stretches, only repeats and
// only N; the warning about a genome that is hardly soft-masked from each
// command, once and word for word; self-training masking such a genome and
// writing it (--write-masked), its bases unchanged apart from case.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "fasta.h"
#include "repeats.h"
#include "run_helper.h"

namespace {

// splitmix64: the same genome on every platform.
struct rng {
  unsigned long long x;
  unsigned long long next() {
    unsigned long long z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  // A base of a genome with 40% G and C.
  char base() {
    const double u = uniform();
    return u < 0.3 ? 'A' : u < 0.5 ? 'C' : u < 0.7 ? 'G' : 'T';
  }
  std::string bases(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) s += base();
    return s;
  }
};

std::string reverse_complement(const std::string &s) {
  std::string r(s.rbegin(), s.rend());
  for (char &c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : c == 'T' ? 'A' : c;
  return r;
}

// A copy of an element with a share of its bases changed, on either strand.
std::string copy_of(const std::string &element, double changed, rng &r) {
  std::string c = element;
  for (char &b : c)
    if (r.uniform() < changed) {
      const char was = b;
      while (b == was) b = r.base();
    }
  return r.uniform() < 0.5 ? c : reverse_complement(c);
}

struct stretch {
  size_t from, to;  // [from, to) in the record
};

// One record: unique sequence with two planted repeat families (60 copies of
// a 300-base element 4% changed, 40 of an 800-base element 2% changed, as
// young SINE and LINE or DNA transposon families are), and three
// low-complexity stretches.
struct planted_genome {
  std::string seq;
  std::vector<stretch> copies, unique;
  stretch microsatellite, poly_a, purines;
};

planted_genome make_planted(unsigned long long seed) {
  rng r{seed};
  planted_genome g;
  const std::string sine = r.bases(300), line = r.bases(800);
  std::vector<std::string> pieces;
  for (int i = 0; i < 60; i++) pieces.push_back(copy_of(sine, 0.04, r));
  for (int i = 0; i < 40; i++) pieces.push_back(copy_of(line, 0.02, r));
  // Shuffled, so that the families alternate.
  for (size_t i = pieces.size() - 1; i > 0; i--) std::swap(pieces[i], pieces[r.next() % (i + 1)]);
  auto unique = [&](size_t n) {
    g.unique.push_back({g.seq.size(), g.seq.size() + n});
    g.seq += r.bases(n);
  };
  auto special = [&](const std::string &s) {
    const stretch at{g.seq.size(), g.seq.size() + s.size()};
    g.seq += s;
    return at;
  };
  for (const std::string &p : pieces) {
    unique(2000);
    g.copies.push_back(special(p));
  }
  std::string ca, purine;
  for (int i = 0; i < 50; i++) ca += "CA";
  for (int i = 0; i < 300; i++) purine += r.uniform() < 0.5 ? 'A' : 'G';
  unique(3000);
  g.microsatellite = special(ca);
  unique(3000);
  g.poly_a = special(std::string(200, 'A'));
  unique(3000);
  g.purines = special(purine);
  unique(3000);
  return g;
}

double masked_share(const std::vector<bool> &m, const stretch &s) {
  size_t n = 0;
  for (size_t i = s.from; i < s.to; i++) n += m[i];
  return static_cast<double>(n) / static_cast<double>(s.to - s.from);
}

double masked_share(const std::vector<bool> &m, const std::vector<stretch> &all) {
  size_t n = 0, total = 0;
  for (const stretch &s : all) {
    for (size_t i = s.from; i < s.to; i++) n += m[i];
    total += s.to - s.from;
  }
  return static_cast<double>(n) / static_cast<double>(total);
}

long long acgt_of(const std::vector<std::string> &records) {
  long long n = 0;
  for (const std::string &s : records)
    for (char c : s) n += c == 'A' || c == 'C' || c == 'G' || c == 'T' || c == 'a' || c == 'c' || c == 'g' || c == 't';
  return n;
}

// The masker run over records as self-training runs it: count all, then mask each.
std::vector<std::vector<bool>> mask_all(const std::vector<std::string> &records) {
  repeat_masker m(acgt_of(records));
  for (const std::string &s : records) m.count(s.data(), s.size());
  std::vector<std::vector<bool>> out(records.size());
  for (size_t i = 0; i < records.size(); i++) m.mask(records[i].data(), records[i].size(), out[i]);
  return out;
}

// A, C, G and T in a FASTA file, as the reader counts them.
long long acgt_in(const std::string &path) {
  fasta_reader in(path);
  fasta_record r;
  long long n = 0;
  while (in.next(r, false)) n += r.acgt;
  return n;
}

std::string fasta(const std::vector<std::pair<std::string, std::string>> &records) {
  std::string text;
  for (const auto &r : records) {
    text += ">" + r.first + "\n";
    for (size_t i = 0; i < r.second.size(); i += 60) text += r.second.substr(i, 60) + "\n";
  }
  return text;
}

// FASTA text with its bases in upper case, its header lines as they are.
std::string upper(const std::string &fasta) {
  std::string out;
  bool header = false;
  for (size_t i = 0; i < fasta.size(); i++) {
    const char c = fasta[i];
    if (i == 0 || fasta[i - 1] == '\n') header = c == '>';
    out += header ? c : static_cast<char>(toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

run_result run_program(const std::string &bin, const std::vector<std::string> &args) {
  std::string cmd = shell_quote(bin);
  for (const std::string &a : args) cmd += " " + shell_quote(a);
  return sh(cmd + " </dev/null");
}

}  // namespace

// Copies of the two planted families are masked, the unique sequence around
// them is not. Of the low-complexity stretches, the masker finds those whose
// k-mers repeat more than chance allows: a 100-base microsatellite and a
// 200-base run of A, whose k-mers occur tens or hundreds of times within the
// stretch; a purine-rich stretch without repeated k-mers stays (composition
// alone is no repeat: no DUST-like filter).
TEST(RepeatMasker, PlantedRepeatsMaskedUniqueSequenceNot) {
  const planted_genome g = make_planted(1);
  const std::vector<std::vector<bool>> m = mask_all({g.seq});
  EXPECT_GT(masked_share(m[0], g.copies), 0.95);
  EXPECT_LT(masked_share(m[0], g.unique), 0.01);
  EXPECT_EQ(masked_share(m[0], g.microsatellite), 1.0);
  EXPECT_EQ(masked_share(m[0], g.poly_a), 1.0);
  EXPECT_LT(masked_share(m[0], g.purines), 0.05);
  // Each copy at least mostly.
  for (const stretch &c : g.copies) EXPECT_GT(masked_share(m[0], c), 0.8) << c.from;
}

// The mask depends on the bases alone: not on case, on the strand a record
// is given on (its reverse complement gets the mask reversed), or on the
// order of the records.
TEST(RepeatMasker, SameMaskForEitherStrandAnyOrderAndCase) {
  const planted_genome g = make_planted(2);
  const std::string half1 = g.seq.substr(0, g.seq.size() / 2), half2 = g.seq.substr(g.seq.size() / 2);
  const std::vector<std::vector<bool>> m = mask_all({half1, half2});
  ASSERT_GT(std::count(m[0].begin(), m[0].end(), true), 10000);
  const std::vector<std::vector<bool>> swapped = mask_all({reverse_complement(half2), half1});
  EXPECT_EQ(swapped[1], m[0]);
  EXPECT_EQ(std::vector<bool>(swapped[0].rbegin(), swapped[0].rend()), m[1]);
  std::string lower = half1;
  for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(mask_all({lower, half2}), m);
}

namespace {

// The mask as documented, computed the plain way: a k-mer and its reverse
// complement counted together (255 at most), frequent from the masker's
// threshold on; every window of REPEAT_WINDOW k-mer starts up to a k-mer's
// start with REPEAT_WINDOW_FREQUENT frequent ones spans its first to its
// last one's end; spans REPEAT_GAP apart or closer joined; joined spans of
// REPEAT_MIN_LENGTH or more masked, N left out.
std::vector<std::vector<bool>> mask_by_definition(const std::vector<std::string> &records, const repeat_masker &m) {
  const int k = m.k();
  auto code = [](char c) {
    const char u = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return u == 'A' ? 0 : u == 'C' ? 1 : u == 'G' ? 2 : u == 'T' ? 3 : 4;
  };
  // Per record and start: the canonical k-mer and its A and T, or -1.
  std::vector<std::vector<std::pair<long long, int>>> kmers(records.size());
  std::unordered_map<long long, int> counts;
  for (size_t r = 0; r < records.size(); r++) {
    const std::string &s = records[r];
    for (size_t i = 0; i + static_cast<size_t>(k) <= s.size(); i++) {
      long long fw = 0, rc = 0;
      int weak = 0;
      bool valid = true;
      for (int j = 0; j < k; j++) {
        const int c = code(s[i + static_cast<size_t>(j)]);
        valid = c < 4;
        if (!valid) break;
        fw = fw * 4 + c;
        rc += static_cast<long long>(3 - c) << (2 * j);
        weak += c == 0 || c == 3;
      }
      kmers[r].emplace_back(valid ? std::min(fw, rc) : -1, weak);
      if (valid) counts[std::min(fw, rc)]++;
    }
  }
  std::vector<std::vector<bool>> out;
  for (size_t r = 0; r < records.size(); r++) {
    const std::string &s = records[r];
    std::vector<int> frequent(kmers[r].size() + 1, 0);  // prefix sums
    for (size_t i = 0; i < kmers[r].size(); i++) {
      const auto &x = kmers[r][i];
      frequent[i + 1] = frequent[i] + (x.first >= 0 && std::min(255, counts[x.first]) >= m.threshold(x.second));
    }
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t t = 0; t < kmers[r].size(); t++) {
      if (kmers[r][t].first < 0) continue;
      const size_t w = t + 1 >= static_cast<size_t>(REPEAT_WINDOW) ? t + 1 - REPEAT_WINDOW : 0;
      if (frequent[t + 1] - frequent[w] < REPEAT_WINDOW_FREQUENT) continue;
      size_t first = w, last = t;
      while (frequent[first + 1] == frequent[first]) first++;
      while (frequent[last + 1] == frequent[last]) last--;
      spans.emplace_back(first, last + static_cast<size_t>(k));
    }
    std::sort(spans.begin(), spans.end());
    std::vector<bool> masked(s.size(), false);
    for (size_t i = 0; i < spans.size();) {
      size_t from = spans[i].first, to = spans[i].second;
      for (i++; i < spans.size() && spans[i].first <= to + REPEAT_GAP; i++) to = std::max(to, spans[i].second);
      if (to - from >= static_cast<size_t>(REPEAT_MIN_LENGTH))
        for (size_t p = from; p < to; p++) masked[p] = code(s[p]) < 4;
    }
    out.push_back(masked);
  }
  return out;
}

// A record of about n bases: copies of three families (30 to 60 copies, 2 to
// 8% changed) on either strand, tandem repeats whose k-mers are their own
// reverse complement at even k ((AT)n, (ACGT)n, (GC)n), and runs of N
// against copies, in unique sequence.
std::string repeats_of_every_kind(size_t n, unsigned long long seed) {
  rng r{seed};
  const std::string families[3] = {r.bases(150), r.bases(300), r.bases(700)};
  const int copies[3] = {60, 45, 30};
  const double changed[3] = {0.08, 0.04, 0.02};
  std::vector<std::string> parts;
  for (int f = 0; f < 3; f++)
    for (int c = 0; c < copies[f]; c++) parts.push_back(copy_of(families[f], changed[f], r));
  for (const char *unit : {"AT", "ACGT", "GC", "CA"}) {
    std::string tandem;
    while (tandem.size() < 120) tandem += unit;
    parts.push_back(tandem);
  }
  for (size_t i = parts.size() - 1; i > 0; i--) std::swap(parts[i], parts[r.next() % (i + 1)]);
  size_t planted = 0;
  for (const std::string &p : parts) planted += p.size();
  const size_t between = n > planted ? (n - planted) / parts.size() : 10;
  std::string s = parts[0];  // a copy at the record's start
  for (size_t i = 1; i < parts.size(); i++) {
    // Every seventh copy right after a run of N, every eleventh before one.
    s += i % 7 == 0 ? r.bases(between - 30) + std::string(30, 'N') : r.bases(between);
    s += parts[i];
    if (i % 11 == 0) s += std::string(25, 'N');
  }
  return s;
}

}  // namespace

// At every k, odd or even (the genome's size sets it): the mask is the
// documented one, and a record gets the same mask read from either strand.
TEST(RepeatMasker, MaskAsDefinedAndTheSameOnEitherStrandAtEveryK) {
  struct size_case {
    size_t bases;
    int k;
  } table[] = {{60000, 8}, {200000, 9}, {600000, 10}, {1500000, 11}};
  for (const size_case &c : table) {
    const std::string s = repeats_of_every_kind(c.bases, 20 + c.bases);
    repeat_masker m(acgt_of({s}));
    ASSERT_EQ(m.k(), c.k) << c.bases;
    m.count(s.data(), s.size());
    std::vector<bool> mask;
    m.mask(s.data(), s.size(), mask);
    const std::vector<bool> expected = mask_by_definition({s}, m)[0];
    EXPECT_TRUE(mask == expected) << "k " << c.k;  // (no dump of a million bits on failure)
    const long long set = std::count(mask.begin(), mask.end(), true);
    EXPECT_GT(set, 30000) << "k " << c.k;
    const std::vector<bool> other = mask_all({reverse_complement(s)})[0];
    EXPECT_TRUE(std::vector<bool>(other.rbegin(), other.rend()) == mask) << "k " << c.k;
  }
}

// Masked stretches REPEAT_GAP bases apart or closer are joined, the bases
// between them masked too; one base farther they stay apart. A stretch of
// REPEAT_MIN_LENGTH bases is masked, one base shorter is not. The frequent
// k-mers are placed one by one (each copied often into a second record),
// so that no window of the masker spans two stretches.
TEST(RepeatMasker, StretchesAFewBasesApartJoined) {
  rng r{11};
  const size_t genome = 200000;
  const int k = repeat_masker(genome).k();
  // Frequent k-mer starts: the first stretch, starts 200..229 and 250 (its
  // end 250 + k); the second from start s: s and s+21..s+50. The windows that
  // hold both ends hold two or three frequent starts, too few to join them.
  // A lone stretch of m starts spans m - 1 + k bases.
  struct gap_case {
    const char *what;
    std::vector<int> starts;
    std::vector<std::pair<int, int>> masked;  // [from, to)
  };
  auto two = [&](int gap) {
    std::vector<int> starts;
    for (int i = 200; i < 230; i++) starts.push_back(i);
    starts.push_back(250);
    const int s = 250 + k + gap;
    starts.push_back(s);
    for (int i = s + 21; i <= s + 50; i++) starts.push_back(i);
    return starts;
  };
  auto lone = [](int m) {
    std::vector<int> starts;
    for (int i = 0; i < m; i++) starts.push_back(300 + i);
    return starts;
  };
  const int min_starts = REPEAT_MIN_LENGTH + 1 - k;
  const int second = 250 + k + REPEAT_GAP + 1;  // the second stretch's start, one base too far
  const gap_case table[] = {
      {"3 apart", two(3), {{200, 250 + k + 3 + 50 + k}}},
      {"REPEAT_GAP apart", two(REPEAT_GAP), {{200, 250 + k + REPEAT_GAP + 50 + k}}},
      {"REPEAT_GAP + 1 apart", two(REPEAT_GAP + 1), {{200, 250 + k}, {second, second + 50 + k}}},
      {"REPEAT_MIN_LENGTH long", lone(min_starts), {{300, 300 + REPEAT_MIN_LENGTH}}},
      {"one base shorter", lone(min_starts - 1), {}},
  };
  ASSERT_GE(min_starts - 1, REPEAT_WINDOW_FREQUENT);
  auto canonical = [&](const std::string &kmer) { return std::min(kmer, reverse_complement(kmer)); };
  for (const gap_case &c : table) {
    // A record whose other k-mers are none of the frequent ones.
    std::string record;
    for (bool clash = true; clash;) {
      record = r.bases(800);
      std::set<std::string> chosen;
      for (int start : c.starts) chosen.insert(canonical(record.substr(static_cast<size_t>(start), static_cast<size_t>(k))));
      clash = false;
      for (size_t i = 0; i + static_cast<size_t>(k) <= record.size(); i++)
        clash = clash || (!std::binary_search(c.starts.begin(), c.starts.end(), static_cast<int>(i)) &&
                          chosen.count(canonical(record.substr(i, static_cast<size_t>(k)))) > 0);
    }
    // 255 copies: frequent whatever the threshold (counts stop at 255).
    std::string library;
    for (int start : c.starts)
      for (int copy = 0; copy < 255; copy++) library += record.substr(static_cast<size_t>(start), static_cast<size_t>(k)) + "N";
    const long long copied = acgt_of({library});
    ASSERT_LT(copied + 800, static_cast<long long>(genome));
    library += r.bases(genome - 800 - static_cast<size_t>(copied));
    repeat_masker m(acgt_of({record, library}));
    ASSERT_EQ(m.k(), k);
    m.count(record.data(), record.size());
    m.count(library.data(), library.size());
    std::vector<bool> mask;
    m.mask(record.data(), record.size(), mask);
    std::vector<bool> expected(record.size(), false);
    for (const auto &span : c.masked)
      for (int i = span.first; i < span.second; i++) expected[static_cast<size_t>(i)] = true;
    std::string shown;  // the masked spans, on failure
    for (size_t i = 0; i < mask.size(); i++)
      if (mask[i] && (i == 0 || !mask[i - 1])) shown += " " + std::to_string(i) + "..";
      else if (!mask[i] && i > 0 && mask[i - 1]) shown += std::to_string(i);
    EXPECT_EQ(mask, expected) << c.what << ":" << shown;
    EXPECT_EQ(mask, mask_by_definition({record, library}, m)[0]) << c.what;
  }
}

// A genome of only repeat copies is masked almost whole; N is never masked
// and a genome of only N, a record shorter than k or an empty one give an
// empty mask; bits already set stay.
TEST(RepeatMasker, OnlyRepeatsOnlyNAndShortRecords) {
  rng r{5};
  const std::string element = r.bases(400);
  std::string repeats;
  for (int i = 0; i < 300; i++) repeats += copy_of(element, 0.02, r);
  const std::vector<std::vector<bool>> m = mask_all({repeats});
  EXPECT_GT(masked_share(m[0], stretch{0, repeats.size()}), 0.99);

  const std::string n(200000, 'N');
  const std::vector<std::vector<bool>> none = mask_all({n, "ACG", ""});
  EXPECT_EQ(none[0], std::vector<bool>(n.size(), false));
  EXPECT_EQ(none[1], std::vector<bool>(3, false));
  EXPECT_TRUE(none[2].empty());

  // Ns inside repeats stay upper case; a bit set before stays set.
  std::string with_n = repeats;
  std::fill(with_n.begin() + 1000, with_n.begin() + 1010, 'N');
  repeat_masker masker(acgt_of({with_n}));
  masker.count(with_n.data(), with_n.size());
  std::vector<bool> bits(with_n.size(), false);
  bits[1005] = true;
  masker.mask(with_n.data(), with_n.size(), bits);
  EXPECT_TRUE(bits[999] && bits[1010]);
  for (size_t i = 1000; i < 1010; i++) EXPECT_EQ(bits[i], i == 1005) << i;
}

// k grows with the genome while the count table stays within its bytes per
// base; a frequent k-mer needs more copies where chance alone gives more
// (A and T rich k-mers in a genome of 60% A and T).
TEST(RepeatMasker, KAndTableFollowTheGenomeSize) {
  struct size_case {
    long long acgt;
    int k;
  } table[] = {{1000, 8}, {100000, 9}, {6210158, 12}, {21146708, 13}};
  for (const size_case &c : table) {
    repeat_masker m(c.acgt);
    EXPECT_EQ(m.k(), c.k) << c.acgt;
    if (c.acgt >= 100000) {
      EXPECT_LE(static_cast<double>(m.table_bytes()), REPEAT_TABLE_BYTES_PER_BASE * static_cast<double>(c.acgt));
    }
  }
  const planted_genome g = make_planted(3);
  repeat_masker m(acgt_of({g.seq}));
  m.count(g.seq.data(), g.seq.size());
  std::vector<bool> bits;
  m.mask(g.seq.data(), g.seq.size(), bits);
  EXPECT_GE(m.threshold(0), REPEAT_COPIES);
  for (int a = 1; a <= m.k(); a++) EXPECT_GE(m.threshold(a), m.threshold(a - 1)) << a;
  EXPECT_GT(m.threshold(m.k()), m.threshold(0));
}

// Hardly masked: fewer than one base in a thousand in lower case; the
// warning only from a million bases on.
TEST(RepeatMasker, HardlyMaskedAndItsWarning) {
  EXPECT_TRUE(hardly_masked(1000000, 999));
  EXPECT_FALSE(hardly_masked(1000000, 1000));
  EXPECT_TRUE(hardly_masked(100, 0));
  EXPECT_FALSE(hardly_masked(0, 0));
  EXPECT_EQ(unmasked_warning("g.fa", 1000000, 999, "; advice"),
            "g.fa: warning: not soft-masked (999 of 1000000 A, C, G or T in lower case); advice");
  EXPECT_EQ(unmasked_warning("g.fa", 1000000, 1000, "; advice"), "");
  EXPECT_EQ(unmasked_warning("g.fa", 999999, 0, "; advice"), "");
}

// ------------------------------------------------------------ the commands

namespace {

const std::string HOW =
    "quorvane-train --self --rounds 0 --write-masked MASKED.fa GENOME BASE writes it masked by the built-in masker "
    "(windowmasker or RepeatMasker do too)\n";

// A million random bases, with n of them (spread out) in lower case.
std::string million(size_t lower) {
  rng r{9};
  std::string s = r.bases(1000000);
  for (size_t i = 0; i < lower; i++) s[i * 997] = static_cast<char>(tolower(static_cast<unsigned char>(s[i * 997])));
  return s;
}

size_t occurrences(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

}  // namespace

// Each command says once, on standard error (also when quiet), that a genome
// of a million bases or more is hardly soft-masked, and what to do; one base
// in a thousand in lower case silences it.
TEST(RepeatMasker, CommandsWarnOnceAboutAnUnmaskedGenome) {
  temp_folder dir;
  write_file(dir / "g.fa", fasta({{"r", million(0)}}));
  write_file(dir / "masked.fa", fasta({{"r", million(1000)}}));
  const std::string head = dir / "g.fa" + ": warning: not soft-masked (0 of 1000000 A, C, G or T in lower case); ";

  // quorvane-predict says it when it has read the genome, before any decoding:
  // here a damaged hints file then ends the run (decoding a million bases
  // takes minutes under the sanitizers).
  write_file(dir / "bad.gff", "r\tx\texon\tfoo\t10\t.\t+\t.\tsrc=E\n");
  const std::string bad_hints = "quorvane-predict: " + dir / "bad.gff" + ": line 1: start 'foo' is not a number\n";
  run_result p = run_program(QUORVANE_PREDICT_BIN, {"-q", "--model", "fly", "--hints", dir / "bad.gff", dir / "g.fa",
                                                    "-o", dir / "p.gff3"});
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.err, "quorvane-predict: " + head + "repeats may be called genes: soft-mask the genome first: " + HOW +
                       bad_hints);

  // The trainer, on the fly genes beside the same million bases.
  write_file(dir / "t.fa", read_file(QUORVANE_EXAMPLES "/fly/genes.fa") + fasta({{"r", million(0)}}));
  run_result t = run_program(QUORVANE_TRAIN_BIN, {dir / "t.fa", QUORVANE_EXAMPLES "/fly/genes.gtf", dir / "t"});
  EXPECT_EQ(t.status, 0) << t.err;
  const std::string train_warning = "quorvane-train: " + dir / "t.fa" + ": warning: not soft-masked (0 of " +
                                    std::to_string(acgt_in(dir / "t.fa")) +
                                    " A, C, G or T in lower case); the trainer reads repeats as any other sequence, "
                                    "but the genome predicted on should have them soft-masked: " + HOW;
  EXPECT_EQ(t.err.substr(0, train_warning.size()), train_warning) << t.err;
  EXPECT_EQ(occurrences(t.err, "warning: not soft-masked"), 1u) << t.err;

  // Self-training masks the genome itself, then (random sequence) finds too
  // few open reading frames.
  run_result s = run_program(QUORVANE_TRAIN_BIN, {"--self", "-q", "--rounds", "0", dir / "g.fa", dir / "s/m"});
  EXPECT_EQ(s.status, 2);
  ASSERT_EQ(s.err.find("quorvane-train: " + head +
                       "repeats are soft-masked here by the built-in masker (--write-masked FILE writes the "
                       "genome so masked)\nquorvane-train: " + dir / "g.fa" + ": too few open reading frames"),
            0u)
      << s.err;
  EXPECT_EQ(occurrences(s.err, "warning"), 1u) << s.err;

  run_result quiet = run_program(QUORVANE_PREDICT_BIN, {"-q", "--model", "fly", "--hints", dir / "bad.gff",
                                                        dir / "masked.fa", "-o", dir / "q.gff3"});
  EXPECT_EQ(quiet.err, bad_hints);
  run_result self = run_program(QUORVANE_TRAIN_BIN, {"--self", "-q", "--rounds", "0", dir / "masked.fa", dir / "s/m"});
  EXPECT_EQ(self.err.find("warning"), std::string::npos) << self.err;
}

// Self-training masks a genome without lower case (fly DNA in upper case
// beside a record of planted repeats) and writes it: the same records and
// headers, the same bases apart from case, the planted copies in lower
// case, the report saying so. A genome masked already keeps its own mask; in
// a genome masked in parts only the records without a mask are masked.
TEST(RepeatMasker, SelfTrainingWritesTheGenomeItMasked) {
  temp_folder dir;
  ASSERT_EQ(sh("gzip -dc " + shell_quote(QUORVANE_TEST_DATA "/fly_chr2R_6500001-6800000.fa.gz") + " >" +
               shell_quote(dir / "fly.fa"))
                .status,
            0);
  const std::string fly = read_file(dir / "fly.fa");
  const planted_genome g = make_planted(4);
  const std::string genome = upper(fly) + ">planted some description\n" + fasta({{"x", g.seq}}).substr(3);
  write_file(dir / "g.fa", genome);
  run_result r = run_program(QUORVANE_TRAIN_BIN, {"--self", "-q", "--rounds", "0", "--write-masked",
                                                  dir / "g.masked.fa", dir / "g.fa", dir / "m"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // below a million bases no warning, which -q would not silence
  const std::string written = read_file(dir / "g.masked.fa");
  EXPECT_TRUE(upper(written) == genome);  // (no diff of 600 kb on failure)
  // The planted record's bases, as written.
  const size_t at = written.find(">planted some description\n");
  ASSERT_NE(at, std::string::npos);
  std::string planted;
  for (size_t i = written.find('\n', at) + 1; i < written.size(); i++)
    if (written[i] != '\n') planted += written[i];
  ASSERT_EQ(planted.size(), g.seq.size());
  std::vector<bool> lower(planted.size());
  for (size_t i = 0; i < planted.size(); i++) lower[i] = islower(static_cast<unsigned char>(planted[i])) != 0;
  EXPECT_GT(masked_share(lower, g.copies), 0.95);
  EXPECT_LT(masked_share(lower, g.unique), 0.01);
  const std::string report = read_file(dir / "m.report");
  EXPECT_NE(report.find("\n# repeats: "), std::string::npos) << report;
  EXPECT_NE(report.find(" A, C, G or T bases soft-masked by the built-in masker (k 10), "), std::string::npos) << report;

  // Masked already (the fly DNA's own soft-masking, 9.5%): written as read.
  run_result kept = run_program(QUORVANE_TRAIN_BIN, {"--self", "--rounds", "0", "--write-masked", dir / "fly.masked.fa",
                                                     dir / "fly.fa", dir / "k"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(read_file(dir / "fly.masked.fa") == fly);
  EXPECT_EQ(read_file(dir / "k.report").find("# repeats"), std::string::npos);

  // Masked in parts (the fly record masked, the planted one not): only the
  // record without a mask of its own is masked.
  write_file(dir / "mixed.fa", fly + ">planted some description\n" + fasta({{"x", g.seq}}).substr(3));
  run_result mixed = run_program(QUORVANE_TRAIN_BIN, {"--self", "--rounds", "0", "--write-masked",
                                                      dir / "mixed.masked.fa", dir / "mixed.fa", dir / "x"});
  ASSERT_EQ(mixed.status, 0) << mixed.err;
  const std::string mixed_written = read_file(dir / "mixed.masked.fa");
  EXPECT_TRUE(mixed_written.substr(0, fly.size()) == fly);
  EXPECT_TRUE(mixed_written.substr(fly.size()) == written.substr(at));
  EXPECT_NE(read_file(dir / "x.report").find("\n# repeats: "), std::string::npos);
}

// A genome of only repeats leaves too few bases to train on once masked, a
// genome of only N has none: each refused with exit 2, no model and no
// masked genome written; an older model stays.
TEST(RepeatMasker, OnlyRepeatsOrOnlyNRefusedWithoutOutputs) {
  temp_folder dir;
  rng r{6};
  const std::string element = r.bases(400);
  std::string repeats;
  for (int i = 0; i < 400; i++) repeats += copy_of(element, 0.02, r);
  write_file(dir / "repeats.fa", fasta({{"rep", repeats}}));
  write_file(dir / "n.fa", fasta({{"n", std::string(200000, 'N')}}));
  write_file(dir / "m.tab", "old tab\n");
  run_result rep = run_program(QUORVANE_TRAIN_BIN, {"--self", "-q", "--write-masked", dir / "out.fa",
                                                    dir / "repeats.fa", dir / "m"});
  EXPECT_EQ(rep.status, 2);
  const std::string head = "quorvane-train: " + dir / "repeats.fa" + ": too few bases outside soft-masked repeats to train on: ";
  EXPECT_EQ(rep.err.rfind(head, 0), 0u) << rep.err;
  EXPECT_NE(rep.err.find(" unmasked A, C, G or T, at least 100000 needed; no model written\n"), std::string::npos);
  EXPECT_LT(std::stoll(rep.err.substr(head.size())), 2000);

  run_result n = run_program(QUORVANE_TRAIN_BIN, {"--self", "--write-masked", dir / "out.fa", dir / "n.fa", dir / "m"});
  EXPECT_EQ(n.status, 2);
  EXPECT_EQ(n.err, "quorvane-train: " + dir / "n.fa" +
                       ": too few bases to train on: 0 A, C, G or T, at least 100000 needed; no model written\n");
  EXPECT_FALSE(file_exists(dir / "out.fa"));
  EXPECT_FALSE(file_exists(dir / "m.hmm"));
  EXPECT_EQ(read_file(dir / "m.tab"), "old tab\n");
  // The masked genome may not overwrite the genome.
  run_result same = run_program(QUORVANE_TRAIN_BIN, {"--self", "--write-masked", dir / "repeats.fa", dir / "repeats.fa",
                                                     dir / "m"});
  EXPECT_EQ(same.status, 2);
  EXPECT_NE(same.err.find("repeats.fa"), std::string::npos) << same.err;
  EXPECT_EQ(read_file(dir / "repeats.fa"), fasta({{"rep", repeats}}));
}
