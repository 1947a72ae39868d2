#pragma once

#include <QtGlobal>

// What an index writer must do with a queued book.
enum class BFIAction : quint8 { Index = 1, Remove = 2 };
