// The core as build.rs compiles it for the macro: one translation unit,
// since most of a unit's cost is fixed. The templates come prepared
// (templates/prepared.h), so the lexer is not part of it.
#include "abi/boundary.cpp"
#include "expand/checks.cpp"
#include "expand/entry.cpp"
#include "expand/exit.cpp"
#include "expand/pieces.cpp"
#include "expand/startup.cpp"
#include "expand/statics.cpp"
#include "parse/item.cpp"
#include "templates/fill.cpp"
#include "templates/outputs.cpp"
#include "tokens/keywords.cpp"
