/*
 * Answers from a function-local static that is initialised once, on the first call.
 */
#include <quillon/processor_features.h>

namespace quillon {

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

} // namespace quillon
