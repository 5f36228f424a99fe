// The carrier of the test executables' precompiled GoogleTest and
// GoogleMock headers (tests/CMakeLists.txt); it runs no test of its own.
#include <gtest/gtest.h>
