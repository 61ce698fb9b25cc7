// The seek-and-decode-forward step lives with the clip in the core: clip/seek_forward.h.
// This name stays for the code that still includes it.
#pragma once

#include "clip/seek_forward.h"
