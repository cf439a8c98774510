// The fixed outputs, prepared ahead of time into prepared.h.
#include "prepared.h"

namespace vorn {

const fixed_outputs& fixed() { return prepared::outputs; }

}  // namespace vorn
