#include "platform/Residency.h"

namespace platform::residency {

// Not done here: Windows trims the working sets of programs itself when
// memory runs short.
int64_t ReleaseStartupPages() {
  return -1;
}

}  // namespace platform::residency
