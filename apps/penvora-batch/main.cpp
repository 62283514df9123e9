// The batch command line: plots and checks sessions without a window.

#include "batch/run.h"

int main(int argc, char** argv)
{
    return penvora::batch::run(argc, argv);
}
