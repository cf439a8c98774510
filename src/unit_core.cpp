// The core as build.rs compiles it for the macro, beside the prepared
// templates (unit_templates.cpp): few units build faster, since most of a
// unit's cost is fixed, and two build side by side. The templates come
// prepared, so the lexer is not part of the macro.
#include "abi/boundary.cpp"
#include "expand/checks.cpp"
#include "expand/entry.cpp"
#include "expand/exit.cpp"
#include "expand/pieces.cpp"
#include "expand/startup.cpp"
#include "expand/statics.cpp"
#include "parse/item.cpp"
#include "templates/fill.cpp"
#include "tokens/keywords.cpp"
