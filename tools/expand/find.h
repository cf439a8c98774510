// Finding what vorn-expand replaces: the items under one of the
// attributes, in inline modules and bodies too, and the imports of the
// crate or of its attributes that the printed file no longer needs.
#pragma once

#include <string>
#include <vector>

#include "abi/vorn_abi.h"
#include "source.h"

namespace expand_tool {

// Which attribute paths name the macros, compared by their segments (a
// raw identifier without its `r#`, a leading `::` ignored): `vorn` and
// `dtor` alone, and every path that ends in one of them and starts with
// `crate`, `self`, `super`, `$crate` or `vorn`, or with every segment of
// a prefix that `--also` adds (`my_crate`, `my_crate::macros`).
struct attribute_paths {
  std::vector<std::vector<std::string>> prefixes;

  // Adds the prefix `path`; false when it is not a path of identifiers.
  bool add_prefix(const std::string& path);
  bool names_macro(const std::vector<std::string>& segments) const;
};

// A range of the file's text left out of the printed file.
struct text_cut {
  uint32_t begin;
  uint32_t end;
};

// Something wrong at an offset of the file, reported as FILE:LINE:COLUMN.
struct problem {
  uint32_t offset;
  std::string message;
  bool warning = false;  // the file is printed right all the same
};

// One item that carries one of the attributes, and what the core made of
// it.
struct found_item {
  uint32_t begin = 0;  // records [begin, end) of the file
  uint32_t end = 0;
  uint32_t text_end = 0;      // the offset after its last tree
  bool import = false;        // a use of the crate or its attributes, left out
  uint32_t attribute_at = 0;  // the `#` of the attribute
  uint8_t attribute = VORN_ATTR_VORN;
  std::vector<uint32_t> cfgs;  // the `#` of each `#[cfg(...)]` in front

  // An attribute that is an entry of `#[cfg_attr(predicate, ...)]` (at
  // `attribute_at`): the expansion is printed under `#[cfg(predicate)]`,
  // made as if the list's other entries stood as attributes of their own
  // in the `cfg_attr`'s place, and the item as written, less the
  // `cfg_attr`, under `#[cfg(not(predicate))]`.
  bool in_cfg_attr = false;
  uint32_t entry_at = 0;  // the entry's first record
  vorn::range predicate;
  std::vector<vorn::range> lifted;       // the other entries but `cfg(...)`
  std::vector<vorn::range> lifted_cfgs;  // the `cfg(...)` entries

  bool expanded = false;
  int32_t status = VORN_OK;
  std::vector<uint32_t> map;  // index in the core's input -> record of the file
  // For each index of `map`: whether it is the `#` or the brackets made
  // around one of `lifted` (`map` then holds the entry's first record),
  // and which.
  struct made_record {
    int32_t entry = -1;     // the index in `lifted`, or -1: a record of the file
    bool brackets = false;  // the brackets, not the `#`
  };
  std::vector<made_record> made;
  std::vector<vorn_node> nodes;
  std::string text;
  std::string message;    // abort or internal; the compile error's message
  uint32_t error_at = 0;  // offset of what the message blames
  bool reported = false;
};

const char* attribute_name(uint8_t attribute);

// Finds the items in file order; an attribute that stands on no item, or
// on one that does not parse, is a problem. A `use` that imports the
// attributes beside other names keeps the others: `cuts` leave out the
// rest, in file order.
void find_items(const source_file& f, const attribute_paths& paths, std::vector<found_item>& items,
                std::vector<text_cut>& cuts, std::vector<problem>& problems);

}  // namespace expand_tool
