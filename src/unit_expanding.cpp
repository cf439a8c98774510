// One translation unit of the core, as build.rs compiles it (see
// unit_lexing.cpp).
#include "boundary.cpp"
#include "entry.cpp"
#include "expand/exit.cpp"
#include "expand/startup.cpp"
#include "expand/statics.cpp"
#include "item.cpp"
#include "rules.cpp"
