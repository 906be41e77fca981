// The listing moved to the core; this header forwards to it for older includes.
#pragma once

#include "core/listing.h"
