// The label alphabet (label character <-> index) and the set profiles in
// which advisor files group labels.
#ifndef QUORVANE_SET_PROFILE_H
#define QUORVANE_SET_PROFILE_H

extern const char *label2char;
const int LAB_NUM = 31;
const int TRUE_LAB_NUM = 19;
const int MAX_LABEL = 127;
extern int char2label[MAX_LABEL];

// One global instance fills char2label before main runs.
class label_const {
 public:
  label_const() { init_char2label(); }
  static void init_char2label();
  static bool is_valid_label(char c, bool check_for_true);
};

#endif
