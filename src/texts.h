// Every fixed name, message and template of the output. Templates are Rust
// text with `$name` slots, each declared beside its text; they are
// prepared once into output steps. Blanks in them are deliberate where they
// decide spacing (`:: <` keeps `::` as joint + alone).
#pragma once

namespace vorn {

// A template and the slots that its text uses, each at least once.
struct template_text {
  const char* name;
  const char* const* slots;
  unsigned slot_count;
  const char* source;
};

namespace texts {

// Messages; `$attribute` is the attribute's name.
inline constexpr const char* not_fn_or_static = "#[vorn] items must be functions or static globals";
inline constexpr const char* no_visibility =
    "#[$attribute] methods must not have visibility modifiers";
inline constexpr const char* no_parameters = "#[$attribute] methods may not have parameters";
inline constexpr const char* no_return_type = "#[$attribute] methods must not have return types";
inline constexpr const char* static_mutable =
    "#[vorn]-annotated static objects must not be mutable";
inline constexpr const char* static_no_mangle =
    "#[vorn]-annotated static objects do not support #[no_mangle]";
// `$description`: the identifier parser's description, in its debugging form.
inline constexpr const char* bad_identifier = "Unable to create identifier: $description";
inline constexpr const char* unsupported_target =
    "#[$attribute] is not supported on the current target";
inline constexpr const char* internal_error = "internal error in vorn: ";

// Attribute names and the suffixes of generated identifiers.
inline constexpr const char* vorn = "vorn";
inline constexpr const char* dtor = "dtor";
inline constexpr const char* no_mangle = "no_mangle";
inline constexpr const char* suffix_vorn = "___rust_vorn___vorn";
inline constexpr const char* suffix_storage = "___rust_vorn___storage";
inline constexpr const char* suffix_dtor_mod = "___rust_dtor___mod";
inline constexpr const char* suffix_dtor_hook = "___rust_dtor___dtor";

inline constexpr const char* used = "#[used]";
inline constexpr const char* used_linker = "#[used(linker)]";

inline constexpr const char* section_table_source = R"(
#[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".init_array")]
#[cfg_attr(target_os = "freebsd", link_section = ".init_array")]
#[cfg_attr(target_os = "netbsd", link_section = ".init_array")]
#[cfg_attr(target_os = "openbsd", link_section = ".init_array")]
#[cfg_attr(target_os = "dragonfly", link_section = ".init_array")]
#[cfg_attr(target_os = "illumos", link_section = ".init_array")]
#[cfg_attr(target_os = "haiku", link_section = ".init_array")]
#[cfg_attr(any(target_os = "macos", target_os = "ios"), link_section = "__DATA,__mod_init_func")]
#[cfg_attr(windows, link_section = ".CRT$XCU")]
)";

inline constexpr const char* message_slot[] = {"message"};

// `message`: the message as a string literal.
inline constexpr template_text guard = {"guard", message_slot, 1, R"(
#[cfg(not(any(target_os = "linux", target_os = "android", target_os = "freebsd", target_os = "netbsd", target_os = "openbsd", target_os = "dragonfly", target_os = "illumos", target_os = "haiku", target_os = "macos", target_os = "ios", windows)))]
compile_error!($message);
)"};

// Every token bears the failing token's span, so it resolves in the
// user's edition: a path from `::core` does not resolve in a 2015 crate,
// which has no `core` in its root, so the macro is named as the prelude
// gives it, as the guard names it.
inline constexpr template_text compile_error = {"compile_error", message_slot, 1,
                                                "compile_error! { $message }"};

// Start-up function. `head`: the function's qualifiers up to and including
// `fn`; `used`: the `used` attribute; `sections`: the section table.
inline constexpr const char* startup_slots[] = {"guard", "attrs", "head",     "ident",
                                                "body",  "used",  "sections", "registration"};
inline constexpr template_text startup = {"startup", startup_slots, 8, R"(
$guard
$attrs
$head $ident() $body
$used
#[allow(non_upper_case_globals, non_snake_case)]
#[doc(hidden)]
$sections
static $registration: unsafe extern "C" fn() -> usize =
{
    #[allow(non_snake_case)]
    #[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.startup")]
    unsafe extern "C" fn $registration() -> usize { $ident(); 0 };
    $registration
};
)"};

// Load-time initialised static.
inline constexpr const char* statics_slots[] = {"guard", "storage",  "type",         "vis", "ident",
                                                "attrs", "sections", "registration", "expr"};
inline constexpr template_text statics = {"statics", statics_slots, 9, R"(
$guard
static mut $storage: Option< $type > = None;
#[doc(hidden)]
#[allow(non_camel_case_types)]
$vis struct $ident< T > { _data: ::core::marker::PhantomData< T > }
$attrs
$vis static $ident: $ident< $type > = $ident { _data: ::core::marker::PhantomData:: < $type > };
impl ::core::ops::Deref for $ident< $type > {
    type Target = $type;
    fn deref(&self) -> &'static $type {
        unsafe { $storage.as_ref().unwrap() }
    }
}
#[used]
#[allow(non_upper_case_globals)]
$sections
static $registration: unsafe extern "C" fn() =
{
    #[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.startup")]
    extern "C" fn initer() {
        let val: Option< $type > = Some($expr);
        unsafe { $storage = val; }
    };
    initer
};
)"};

// Exit function.
inline constexpr const char* exit_slots[] = {"guard", "attrs",  "head",     "ident",
                                             "body",  "module", "sections", "hook"};
inline constexpr template_text exit = {"exit", exit_slots, 8, R"(
$guard
$attrs
$head $ident() $body
mod $module {
    use super:: $ident;
    #[cfg(not(any(target_os = "macos", target_os = "ios")))]
    #[inline(always)]
    unsafe fn do_atexit(cb: unsafe extern fn()) {
        extern "C" {
            fn atexit(cb: unsafe extern fn());
        }
        atexit(cb);
    }
    #[cfg(any(target_os = "macos", target_os = "ios"))]
    #[inline(always)]
    unsafe fn do_atexit(cb: unsafe extern fn(_: *const u8)) {
        extern "C" {
            static __dso_handle: u8;
            fn __cxa_atexit(cb: unsafe extern fn(_: *const u8), arg: *const u8, dso_handle: *const u8);
        }
        __cxa_atexit(cb, std::ptr::null(), &__dso_handle as *const u8);
    }
    #[used]
    #[allow(non_upper_case_globals)]
    $sections
    static __dtor_export: unsafe extern "C" fn() =
    {
        #[cfg(not(any(target_os = "macos", target_os = "ios")))]
        #[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.exit")]
        unsafe extern "C" fn $hook() { $ident() };
        #[cfg(any(target_os = "macos", target_os = "ios"))]
        unsafe extern "C" fn $hook(_: *const u8) { $ident() };
        #[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.startup")]
        unsafe extern fn __dtor_atexit() { do_atexit($hook); };
        __dtor_atexit
    };
}
)"};

}  // namespace texts
}  // namespace vorn
