#include "db/statutory.h"

namespace hrp {}  // namespace hrp
