#include "platform/Residency.h"

namespace platform::residency {

// Windows trims the working sets of idle programs itself.
int64_t ReleaseStartupPages() {
  return -1;
}

}  // namespace platform::residency
