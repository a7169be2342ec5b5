// Line-based token reader of the model files and advisor headers. Whole lines
// go into a fixed buffer and are split in place; typed reads report faults
// with the line number. No allocation per line or token.
#ifndef QUORVANE_TOKENIZER_H
#define QUORVANE_TOKENIZER_H

#include <cstdio>

class tokenizer {
 public:
  FILE *f;
  char buffer[10000];
  char *token[10000];
  int tokens;
  int current;  // next token to hand out, 0 <= current <= tokens
  int line;     // physical lines read so far
  const char *name;
  const char *separator;
  bool close_file;

  tokenizer(FILE *nf, const char *n_name, const char *n_separator);
  ~tokenizer();
  tokenizer(const tokenizer &) = delete;
  tokenizer &operator=(const tokenizer &) = delete;

  char *get_token();
  char *want_token();
  void check_token(const char *keyword);
  int want_int();
  double want_double();
  char want_char();
  bool eoln() const { return current == tokens; }
  [[noreturn]] void produce_error(const char *message);
};

#endif
