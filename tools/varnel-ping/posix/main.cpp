#include "run.h"

int main(int argc, char** argv) {
  return varnel::ping_tool::Run({argv + 1, argv + argc}, stdout, stderr);
}
