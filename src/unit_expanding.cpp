// One translation unit of the core, as build.rs compiles it (see
// unit_lexing.cpp).
#include "abi/boundary.cpp"
#include "expand/checks.cpp"
#include "expand/entry.cpp"
#include "expand/exit.cpp"
#include "expand/pieces.cpp"
#include "expand/startup.cpp"
#include "expand/statics.cpp"
#include "parse/item.cpp"
