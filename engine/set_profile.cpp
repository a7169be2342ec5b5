#include "set_profile.h"

#include <cassert>
#include <cstring>

const char *label2char = "x012beiad345BEIADyYklmnopKLMNOP";
int char2label[MAX_LABEL];

void label_const::init_char2label() {
  for (int &c : char2label) c = -1;
  assert(strlen(label2char) == static_cast<size_t>(LAB_NUM));
  for (int i = 0; i < LAB_NUM; i++) {
    unsigned char c = static_cast<unsigned char>(label2char[i]);
    assert(c < MAX_LABEL);
    assert(char2label[c] == -1);
    char2label[c] = i;
  }
}

bool label_const::is_valid_label(char c, bool check_for_true) {
  if (c < 0 || c >= MAX_LABEL) return false;
  int l = char2label[static_cast<int>(c)];
  if (l == -1) return false;
  return !check_for_true || l < TRUE_LAB_NUM;
}

static label_const the_label_const;
