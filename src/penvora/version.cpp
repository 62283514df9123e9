#include "version.h"

namespace penvora {

std::tuple<int, int, int> version()
{
    return {PENVORA_VERSION_MAJOR, PENVORA_VERSION_MINOR, PENVORA_VERSION_PATCH};
}

} // namespace penvora
