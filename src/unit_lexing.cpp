// One translation unit of the core, as build.rs compiles it: most of a
// unit's cost is fixed, so few units build faster, and two build side by
// side.
#include "templates/engine.cpp"
#include "tokens/tokens.cpp"
