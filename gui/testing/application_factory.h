// The application object the test main creates. A test binary whose program
// has its own application class puts a maker in from a static initialiser
// (before main runs); without one a plain QApplication is made.
#pragma once

#include <QApplication>

namespace qm_testing {

using ApplicationFactory = QApplication* (*)(int& argc, char** argv);
void SetApplicationFactory(ApplicationFactory factory);

}  // namespace qm_testing
