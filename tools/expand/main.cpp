// vorn-expand: prints a Rust source file with every item under `#[vorn]` or
// `#[dtor]` replaced by what the attribute writes, through the same core
// the macros use. The rest of the file is copied byte for byte; refused
// items become the compiler error the macro would cause, and are reported
// on stderr as file:line:column. A tool, not part of the crate's build: it
// uses the standard library freely. This file is its command line.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "find.h"
#include "layout.h"
#include "source.h"

namespace {

using namespace expand_tool;

// Turns the arguments into a flag set, an edition and path prefixes, loads the whole input into
// one source_file and lexes it, then hands it through two stages. find_items fills the lists of
// items, cuts and problems; print_file consumes the first two, writes to standard output and adds
// to the third. The problems are therefore sorted, reported and turned into an exit status only
// after printing. Failures in the command line, in reading or in lexing return before anything of
// the file is printed.
enum exit_code : int {
  expanded = 0,        // every item expanded
  refused = 1,         // some item was refused; the output says where
  unreadable = 2,      // the input could not be read or does not lex
  usage = 3,           // the command line is wrong
  internal_fault = 4,  // the core reported a fault of its own
};

// Written out with fputs, not as a format string, so a percent sign here would need no doubling.
// The list of editions and the default of 2021 are repeated in the code of run, and the two have
// to change together.
const char help_text[] =
    "usage: vorn-expand [--edition=YEAR] [--used-linker] [--also PATH]... [FILE | -]\n"
    "\n"
    "Prints the Rust source FILE (standard input without FILE or with -)\n"
    "with every item under #[vorn] or #[dtor] replaced by its expansion, in\n"
    "inline modules and function bodies too. The rest of the file is printed\n"
    "unchanged, less the imports it no longer needs (below): the printed file\n"
    "builds without vorn, to the same program. A refused item is printed as\n"
    "the error the macro gives, which is also written to standard error as\n"
    "FILE:LINE:COLUMN: error: MESSAGE; an item that does not parse stays\n"
    "after its error.\n"
    "\n"
    "The attributes are found by their paths (r# and a leading :: do not\n"
    "count): vorn and dtor alone, and every path that ends in vorn or dtor and\n"
    "starts with crate, self, super, $crate or vorn, such as #[vorn::dtor],\n"
    "#[crate::vorn] or #[super::macros::dtor]; a renamed import is not\n"
    "followed. #[cfg(...)] on such an item is kept on every item of its\n"
    "expansion. Items inside macro invocations are not seen.\n"
    "\n"
    "No predicate is evaluated. An attribute that is an entry of the list of\n"
    "#[cfg_attr(PRED, ...)] is expanded under #[cfg(PRED)], as if the list's\n"
    "other entries stood in its place, and the item follows as written, less\n"
    "that cfg_attr, under #[cfg(not(PRED))]. One in another form (in a nested\n"
    "cfg_attr, or beside another of the attributes), one on an item whose\n"
    "other cfg_attrs hold a cfg (or for a static, a no_mangle, export_name or\n"
    "link_section), and one inside an item under another such cfg_attr,\n"
    "which is printed twice already, is left as written; so are the\n"
    "attributes after the first of an item, for the compiler to expand.\n"
    "Each such one is reported on standard error as\n"
    "FILE:LINE:COLUMN: warning: MESSAGE.\n"
    "\n"
    "Imports that the printed file no longer needs are left out: those of the\n"
    "crate (use vorn::...; extern crate vorn;), re-exports such as\n"
    "pub use vorn::vorn; included, and those of the attributes through the\n"
    "paths above (use crate::macros::vorn;). From a use of several names only\n"
    "these go; other imports stay. A crate that uses the attributes through\n"
    "such a re-export is expanded with --also. Where an attribute is left in\n"
    "the printed file, or an item under one does not parse, every import\n"
    "stays, and the file needs vorn.\n"
    "\n"
    "  --edition=YEAR  the edition FILE is written in (2015, 2018, 2021,\n"
    "                  2024; default 2021): what the macro writes is read as\n"
    "                  2021 code, and is printed so that it means the same\n"
    "                  in this edition\n"
    "  --used-linker   expand as with the crate feature `used_linker`\n"
    "  --also PATH     a path prefix (a::b, or ::a::b) that reaches the\n"
    "                  attributes too, such as a crate that re-exports them or\n"
    "                  a module named relative to the current one: a path\n"
    "                  that starts with all of its segments and ends in vorn\n"
    "                  or dtor names one of them, in attributes and in\n"
    "                  imports. --also my_crate expands #[my_crate::vorn],\n"
    "                  #[::my_crate::dtor] and #[my_crate::macros::vorn];\n"
    "                  repeatable; also written --also=PATH\n"
    "  -h, --help      print this help\n"
    "  --              end of the options: what follows is FILE\n"
    "\n"
    "Exit status: 0 every item expanded or left with a warning, 1 some item\n"
    "refused, 2 the input cannot be read or does not lex, 3 a wrong command\n"
    "line, 4 an internal error of vorn.\n"
    "\n"
    "The full manual is tools/expand/README.md in vorn's sources.\n";

// Returns the process's exit status. Options and FILE may come in any order, and an argument is
// judged by the first branch below that accepts it, so the order of the branches matters.
int run(int argc, char** argv) {
  uint32_t flags = VORN_FLAG_WRITTEN_OUT;
  int edition = 2021;
  const char* path = nullptr;
  attribute_paths paths;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Every option branch tests options_done, so after `--` even `--also` is a file name. The
    // comparison covers the first 7 characters, `--also=`; a shorter argument just compares
    // unequal.
    if (!options_done && (a == "--also" || a.compare(0, 7, "--also=") == 0)) {
      // Checked before argv[++i] below, which would otherwise step onto the null pointer that ends
      // argv.
      if (a == "--also" && i + 1 == argc) {
        fprintf(stderr, "vorn-expand: --also needs a PATH\n(see vorn-expand --help)\n");
        return usage;
      }
      // The separate form takes the next argument whatever it looks like, and ++i keeps the loop
      // from reading it again. `--also=a::b` gives `a::b` from index 7.
      std::string prefix = a == "--also" ? argv[++i] : a.substr(7);
      if (!paths.add_prefix(prefix)) {
        fprintf(stderr,
                "vorn-expand: --also wants a path such as my_crate or my_crate::macros, not "
                "`%s`\n(see vorn-expand --help)\n",
                prefix.c_str());
        return usage;
      }
    } else if (!options_done && (a == "-h" || a == "--help")) {
      fputs(help_text, stdout);
      // Help ends the run at once: later arguments are not looked at, but a wrong one before it
      // has already returned usage.
      return expanded;
    } else if (!options_done && a == "--used-linker") {
      flags |= VORN_FLAG_USED_LINKER;
    } else if (!options_done && a.compare(0, 10, "--edition=") == 0) {
      std::string e = a.substr(10);
      // This check lets only four-digit years through to std::stoi, which throws on text that is
      // not a number. With the option repeated, the last one wins.
      if (e != "2015" && e != "2018" && e != "2021" && e != "2024") {
        fprintf(stderr, "vorn-expand: unknown edition %s\n(see vorn-expand --help)\n", e.c_str());
        return usage;
      }
      edition = std::stoi(e);
    } else if (!options_done && a == "--") {
      // Has to come before the unknown option test, which would refuse `--`.
      options_done = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      fprintf(stderr, "vorn-expand: unknown option %s\n(see vorn-expand --help)\n", a.c_str());
      return usage;
    } else if (path) {
      fprintf(stderr, "vorn-expand: one input file at most\n(see vorn-expand --help)\n");
      return usage;
    } else {
      path = argv[i];
    }
  }

  source_file f;
  bool from_stdin = !path || std::string(path) == "-";
  f.name = from_stdin ? "<stdin>" : path;
  // Binary mode keeps the C library from translating line ends: the file is copied byte for byte,
  // and offsets count the bytes as they stand.
  FILE* in = from_stdin ? stdin : fopen(path, "rb");
  if (!in) {
    fprintf(stderr, "vorn-expand: cannot open %s\n", f.name.c_str());
    return unreadable;
  }
  bool read = read_all(in, f.text);
  // Closed before the result is looked at, so a failed read closes the file too; stdin was not
  // opened here and stays open.
  if (!from_stdin) fclose(in);
  if (!read) {
    fprintf(stderr, "vorn-expand: cannot read %s\n", f.name.c_str());
    return unreadable;
  }
  // Offsets into the text are 32 bits wide, and print_file casts the size to uint32_t. The largest
  // size accepted is 2147483646 bytes, so even the sum of two offsets fits.
  if (f.text.size() >= UINT32_MAX / 2) {
    fprintf(stderr, "vorn-expand: %s is too large\n", f.name.c_str());
    return unreadable;
  }
  if (!f.lex()) {
    fprintf(stderr, "%s: error: %s\n", f.position(f.lexed.error.offset).c_str(),
            str(f.lexed.error.message.view()).c_str());
    return unreadable;
  }

  std::vector<found_item> items;
  std::vector<text_cut> cuts;
  std::vector<problem> problems;
  // Items and cuts come back in file order, and the printing searches both by bisection, so
  // nothing may reorder them in between.
  find_items(f, paths, items, cuts, problems);
  // Items are expanded during this call, and refusals are known only after it. A false result is
  // kept for later, so that the problems are still reported.
  bool laid_out = print_file(f, items, cuts, edition, flags, stdout, problems);
  // Pushes out the printed file first, so that on a shared terminal the messages follow it.
  fflush(stdout);

  // Refusals from the printing were appended after the problems of the search: offsets 40, 900,
  // then 120 become 40, 120, 900. At equal offsets the search's problem stays first.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const problem& a, const problem& b) { return a.offset < b.offset; });
  bool errors = false;
  for (const problem& p : problems) {
    fprintf(stderr, "%s: %s: %s\n", f.position(p.offset).c_str(), p.warning ? "warning" : "error",
            p.message.c_str());
    errors = errors || !p.warning;
  }
  // Tested before errors, since an item with an internal fault is also listed as an error and
  // would otherwise give status 1 instead of 4.
  if (!laid_out) return internal_fault;
  return errors ? refused : expanded;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
