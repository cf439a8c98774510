// The prepared templates, the macro's second translation unit (see
// unit_core.cpp): their data costs about as much to compile as the rest.
#include "templates/outputs.cpp"
