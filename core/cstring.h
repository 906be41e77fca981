// The string type that the processor's listing and the file formats hand around.
#pragma once

#include <string>

using CString = std::string;
