// The fixed outputs, prepared ahead of time into prepared.h.
#include "prepared.h"

namespace vorn {

const prepared_outputs& outputs() { return prepared::outputs; }

}  // namespace vorn
