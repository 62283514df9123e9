// The batch command line: plots, checks and measures sessions without a window.

#ifdef PENVORA_BATCH_LIGHT
#include "batch/light.h"
#else
#include "batch/run.h"
#endif

int main(int argc, char** argv)
{
#ifdef PENVORA_BATCH_LIGHT
    return penvora::batch::run_light(argc, argv);
#else
    return penvora::batch::run(argc, argv);
#endif
}
