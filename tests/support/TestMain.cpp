/*
 * Runs every test on the display this process was given.
 */
#include "support/TestRunner.h"

int main (int argc, char** argv)
{
    return testsupport::runTests (argc, argv, testsupport::Desktop::shared);
}
