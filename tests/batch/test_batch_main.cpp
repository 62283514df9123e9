#include "support/qtmain.h"

#include <QApplication>

// An application for the plotter's dialogs, which the tests compare with.
int main(int argc, char** argv)
{
    return penvora::testing::run_tests_with_app<QApplication>(argc, argv);
}
