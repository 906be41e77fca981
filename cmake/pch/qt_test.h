// The panel's tests: GoogleTest, QTest and the common Qt Widgets headers.
#pragma once
// Only library headers follow: compiled as the system headers they are, as without the
// precompiling.
#pragma GCC system_header

#include "gtest.h"
#include "qt.h"

#include <QTest>
