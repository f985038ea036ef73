// The main of test executables whose tests need a window manager (stacking, focus, frames).
#include "support/TestRunner.h"

int main (int argc, char** argv)
{
    return testsupport::runTests (argc, argv, testsupport::Desktop::privateWithWindowManager);
}
