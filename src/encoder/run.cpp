/*
 * Starts the coding session by handing straight over to expcoder::run().
 */
#include "run.h"

#include "encoder/expcoder/session.h"

namespace penvora::encoder {

void run()
{
    expcoder::run();
}

} // namespace penvora::encoder
