// The piece grid: where a record is cut into overlapping pieces that are
// decoded independently and joined by the engine's piece merge. The cuts
// depend only on the record's length and the options.
#ifndef QUORVANE_PREDICT_PIECES_H
#define QUORVANE_PREDICT_PIECES_H

#include <string>
#include <vector>

// Defaults of --piece-length and --overlap.
const int DEFAULT_PIECE_LENGTH = 1000000;
const int DEFAULT_OVERLAP = 100000;
// The engine decodes at most this many bases at once; shorter pieces than
// the least cannot hold a gene with its flanks, and a run with them finds none.
const int MAX_PIECE_LENGTH = 10000000;
const int MIN_PIECE_LENGTH = 1000;

// 1-based, inclusive record coordinates.
struct piece {
  int from;
  int to;
  int length() const { return to - from + 1; }
};

// A record of n bases with piece length P and overlap O (0 <= O < P): one
// piece when n <= P, else piece k covers k*(P-O)+1 .. min(k*(P-O)+P, n) for
// k = 0, 1, ... up to the first piece that reaches n.
std::vector<piece> plan_pieces(long long n, int P, int O);

// The name under which the engine would decode the piece: "name" for a
// record decoded whole, "name (from,to)" for a piece of a longer one.
std::string piece_name(const std::string &name, const piece &p, bool whole);

#endif
