#pragma once

// The page-lookup words run over a parsed page the way site adapters use them, shared by the page targets.

#include "Adapter/Page.h"

namespace fuzz {

void look_around(const Page& page);

} // namespace fuzz
