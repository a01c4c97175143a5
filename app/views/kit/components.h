#pragma once

// The display components shared by the screens. Each has static size and paint functions, so a
// list delegate paints many rows without a widget per row, and is itself a thin widget that holds
// its inputs and paints with those functions. Colours come from the palette at paint time. Texts
// are painted as they are given (plain text). Main thread only.

#include "kit/attach_choice.h"
#include "kit/avatars.h"
#include "kit/banner.h"
#include "kit/conversation_row.h"
#include "kit/empty_state.h"
#include "kit/section_label.h"
#include "kit/status_dot.h"
#include "kit/transcript_bubble.h"
