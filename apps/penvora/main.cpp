// The suite's executable: the plotter.

#include "plotter/pdfplotter_ui/run.h"

int main(int argc, char** argv)
{
    return penvora::plotter::run(argc, argv);
}
