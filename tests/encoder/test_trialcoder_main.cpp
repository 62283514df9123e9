/*
 * Starts the linked tests under a QApplication, which widgets need.
 */
#include "support/qtmain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    return penvora::testing::run_tests_with_app<QApplication>(argc, argv);
}
