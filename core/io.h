// What a run reads from, writes to and prints on, for code that uses all three: the source
// (source.h), the destination (sink.h) and the console (console.h).
#pragma once

#include "core/console.h"
#include "core/sink.h"
#include "core/source.h"
