#include "prompt.h"

namespace penvora {

Prompt::~Prompt() = default;

} // namespace penvora
