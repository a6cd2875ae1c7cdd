#include "format/text_normalize.h"

namespace hrp {}  // namespace hrp
