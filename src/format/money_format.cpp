#include "format/money_format.h"

namespace hrp {}  // namespace hrp
