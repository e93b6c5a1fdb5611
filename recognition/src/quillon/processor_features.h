// What the processor running the library offers, asked once: the vector paths need it, and
// other processors keep the plain paths.
#pragma once

namespace quillon {

bool HasAvx2();

} // namespace quillon
