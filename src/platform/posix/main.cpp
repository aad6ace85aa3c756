#include <string>

#include "app/dispatch.h"
#include "text/utf.h"

// Linux hands over an argument vector, not one line: the text is the
// arguments joined by single blanks, so one argument passes exactly as given.
int main(int argc, char** argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return varnel::DispatchMode(varnel::Utf8ToUtf16(joined));
}
