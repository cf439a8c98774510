// Every fixed name, message and template of the output. Templates are Rust
// text with `$name` slots, each declared beside its text; they are
// prepared once into output steps. Blanks in them are deliberate where they
// decide spacing (`:: <` keeps `::` as joint + alone). What the output
// takes from the standard library it names by full path from `::core`,
// primitive types and `Option`'s variants included, so that the user's
// imports and items around the item cannot change what it means.
#pragma once

namespace vorn {

// A template and the slots that its text uses, each at least once.
struct template_text {
  const char* name;
  const char* const* slots;
  unsigned slot_count;
  const char* source;
};

// A template whose slots are those of the array `slots`, counted from it.
template <unsigned N>
constexpr template_text slotted(const char* name, const char* const (&slots)[N],
                                const char* source) {
  return template_text{name, slots, N, source};
}

namespace texts {

// Messages of the expansions; the refusals' are in `expand/checks.h`.
// `$description`: the identifier parser's description, in its debugging form.
inline constexpr const char* bad_identifier = "Unable to create identifier: $description";
inline constexpr const char* unsupported_target =
    "#[$attribute] is not supported on the current target";
inline constexpr const char* internal_error = "internal error in vorn: ";
// The panic of a static read while its own initialiser runs; `$name` is
// the static's name as written.
inline constexpr const char* static_cycle =
    "#[vorn] static `$name` was read during its own initialisation";

// Attribute names and the suffixes of generated identifiers.
inline constexpr const char* vorn = "vorn";
inline constexpr const char* dtor = "dtor";
inline constexpr const char* suffix_vorn = "___rust_vorn___vorn";
inline constexpr const char* suffix_storage = "___rust_vorn___storage";
inline constexpr const char* suffix_state = "___rust_vorn___state";
inline constexpr const char* suffix_init = "___rust_vorn___init";
inline constexpr const char* suffix_thread = "___rust_vorn___thread";
inline constexpr const char* suffix_handle = "___rust_vorn___handle";
inline constexpr const char* suffix_tries = "___rust_vorn___tries";
inline constexpr const char* suffix_seen = "___rust_vorn___seen";
inline constexpr const char* suffix_make = "___rust_vorn___make";
inline constexpr const char* suffix_made = "___rust_vorn___made";
inline constexpr const char* suffix_call = "___rust_vorn___call";
inline constexpr const char* suffix_dtor_register = "___rust_dtor___register";
inline constexpr const char* suffix_abort = "___rust_vorn___abort";
inline constexpr const char* suffix_guard = "___rust_vorn___guard";
inline constexpr const char* suffix_dtor_registration = "___rust_dtor___atexit";
inline constexpr const char* suffix_dtor_hook = "___rust_dtor___dtor";

inline constexpr const char* used = "#[used]";
inline constexpr const char* used_linker = "#[used(linker)]";

// The targets whose loaders or C runtimes run the `.init_array` section:
// the ELF systems with a C runtime (Linux with an empty `target_env` has
// none). On wasm the linker turns the section into init functions, which
// compilers before 1.85 refuse or run only in part: `init_array_wasm`
// adds the wasm systems that have a C runtime, for newer compilers. Only
// the guard names them: it refuses every other target, so the section
// table's `.init_array` row can be the short rest of the targets (`rest`).
inline constexpr const char* init_array =
    R"(all(any(target_os = "linux", target_os = "android", target_os = "freebsd", target_os = "netbsd", target_os = "openbsd", target_os = "dragonfly", target_os = "illumos", target_os = "haiku", target_os = "fuchsia", target_os = "solaris", target_os = "hurd", target_os = "redox"), not(target_family = "wasm"), not(all(target_os = "linux", target_env = ""))))";
inline constexpr const char* init_array_wasm =
    R"(all(any(target_os = "linux", target_os = "android", target_os = "freebsd", target_os = "netbsd", target_os = "openbsd", target_os = "dragonfly", target_os = "illumos", target_os = "haiku", target_os = "fuchsia", target_os = "solaris", target_os = "hurd", target_os = "redox", target_os = "wasi", target_os = "emscripten"), not(all(target_os = "linux", target_env = ""))))";
// Where the guard lets a build through, the targets of `.init_array` are
// those of no other row. Older compilers refuse a wasm `link_section` on a
// pointer static, which would add an error of their own to the guard's.
inline constexpr const char* rest =
    R"(not(any(target_vendor = "apple", windows, target_os = "cygwin", target_family = "wasm")))";
inline constexpr const char* rest_wasm =
    R"(not(any(target_vendor = "apple", windows, target_os = "cygwin")))";

// One row for each section; where the guard lets a build through, exactly
// one row holds. `rest`: the targets of `.init_array`.
inline constexpr const char* rest_slot[] = {"rest"};
inline constexpr template_text section_table = slotted("section_table", rest_slot, R"(
#[cfg_attr($rest, link_section = ".init_array")]
#[cfg_attr(target_vendor = "apple", link_section = "__DATA,__mod_init_func")]
#[cfg_attr(windows, link_section = ".CRT$XCU")]
#[cfg_attr(target_os = "cygwin", link_section = ".ctors")]
)");

inline constexpr const char* message_slot[] = {"message"};

// `message`: the message as a string literal.
inline constexpr const char* guard_slots[] = {"init_array", "message"};
inline constexpr template_text guard = slotted("guard", guard_slots, R"(
#[cfg(not(any($init_array, target_vendor = "apple", windows, target_os = "cygwin")))]
::core::compile_error!($message);
)");

// Every token is located at the failing token; the adapter resolves them
// at the call site, where `::core` names the crate in every edition.
inline constexpr template_text compile_error =
    slotted("compile_error", message_slot, ":: core :: compile_error! { $message }");

// Text between `/*no_unwind*/` and `/*end no_unwind*/` in a template is the
// guard that keeps a panic from unwinding out of a function that the C
// runtime calls: compilers before 1.81 let it unwind into the C runtime,
// which is undefined behaviour. The guard's drop panics, and a panic while
// one is unwinding aborts; a normal return forgets the guard. Newer
// compilers abort on their own, so for them the guard is cut from the
// template. Its names are made from the item's, like every name an
// expansion binds.
inline constexpr const char* no_unwind[] = {"/*no_unwind*/", "/*end no_unwind*/"};
// Text between `/*written_out*/` and `/*end written_out*/` is only for an
// expansion printed as a file of its own (`options::written_out`): the
// allowed lints of the names it makes, which the compiler reports there
// and not in a macro's output, where an allow would clash with a user's
// `forbid`.
inline constexpr const char* written_out[] = {"/*written_out*/", "/*end written_out*/"};
// Where the item is `#[deprecated]`, on what names it; any other allow
// would clash with a user's `forbid(deprecated)`.
inline constexpr const char* allow_deprecated = "#[allow(deprecated)]";
inline constexpr const char* deprecated = "deprecated";

}  // namespace texts
}  // namespace vorn
