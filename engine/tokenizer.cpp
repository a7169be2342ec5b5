/*
 * Hands out the words of a text file one at a time to a reader that knows what must come next.
 * get_token refills the one line buffer and cuts it in place, so a returned pointer lasts only
 * until a later call reads another line. The typed reads and check_token go through want_token,
 * which turns end of file into an error.
 */
#include "tokenizer.h"

#include <cstring>

#include "shared.h"

// The name and separator pointers are kept, not copied, so both strings must outlive the object.
tokenizer::tokenizer(FILE *nf, const char *n_name, const char *n_separator)
    : f(nf), tokens(0), current(0), line(0), name(n_name), separator(n_separator), close_file(false) {
  buffer[0] = 0;
  if (f == nullptr && n_name[0] != 0) {
    f = fopen(n_name, "r");
    if (f == nullptr) throw error("Cannot open file '%s' for reading", n_name);
    // Only a stream opened here is closed by the destructor; one passed in stays the caller's to
    // close.
    close_file = true;
  }
}

tokenizer::~tokenizer() {
  if (close_file) fclose(f);
}

char *tokenizer::get_token() {
  if (current < tokens) return token[current++];
  current = tokens = 0;
  while (tokens == 0) {
    line++;
    if (fgets(buffer, 9999, f) == nullptr) return nullptr;
    if (strchr(buffer, '\n') == nullptr) {
      // Either the buffer was too small or this is a last line without newline.
      char rest[100];
      if (fgets(rest, 99, f) != nullptr) throw error("Line %d of file %s is too long", line, name);
    }
    if (buffer[0] == '#') continue;
    char *saveptr = nullptr;
    for (char *t = strtok_r(buffer, separator, &saveptr); t != nullptr;
         t = strtok_r(nullptr, separator, &saveptr))
      token[tokens++] = t;
  }
  // Token 0 goes out now; after a line with a single token current equals tokens, so eoln is
  // already true.
  current = 1;
  return token[0];
}

char *tokenizer::want_token() {
  char *t = get_token();
  if (t == nullptr) throw error("Unexpected end of file %s", name);
  return t;
}

void tokenizer::check_token(const char *keyword) {
  char *t = want_token();
  if (strcmp(t, keyword) != 0) throw error("Keyword %s expected on line %d of file %s", keyword, line, name);
}

int tokenizer::want_int() {
  char *t = want_token();
  int v;
  if (sscanf(t, "%d", &v) != 1) throw error("Integer expected on line %d in token '%s' of file %s", line, t, name);
  return v;
}

double tokenizer::want_double() {
  char *t = want_token();
  double v;
  if (sscanf(t, "%lf", &v) != 1)
    throw error("Real number expected on line %d in token '%s' of file %s", line, t, name);
  return v;
}

char tokenizer::want_char() {
  char *t = want_token();
  if (strlen(t) != 1) throw error("Single character expected on line %d in token '%s' of file %s", line, t, name);
  return t[0];
}

void tokenizer::produce_error(const char *message) {
  throw error("Error in input file %s on line %d: %s", name, line, message);
}
