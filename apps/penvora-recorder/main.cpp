// The recorder.

#include "recorder/run.h"

// Hands the arguments to the recorder's run and exits with the code it returns.
int main(int argc, char** argv)
{
    return penvora::recorder::run(argc, argv);
}
