// The encoder.

#include "encoder/run.h"

#include <QApplication>

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    // The arguments go to Qt only.
    QApplication app(argc, argv);
    try {
        penvora::encoder::run();
    } catch (const std::exception& e) {
        // Already shown to the coder.
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}
